// The targets of the exports that are not plain new files, for every writer
// of them (the XDD file, a bitmap and a JPEG picture, the main file of the
// documentation set): a file its user may not write is refused with
// "Permission denied" and stays byte for byte (cmp), written by a second
// user since root may write any file; a link whose file is not there yet is
// written where it points (its text read from the link's folder) and stays
// a link; a link into a folder that is not there is refused with the
// system's reason and left as it was.
#include "tests/frame_docexport/docexport_fixture.h"

#include "app/frame/export/DocExport.h"
#include "app/frame/export/XddExport.h"
#include "app/ui/image/DibImage.h"
#include "app/ui/image/ImageLog.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>

namespace fs = std::filesystem;
using docexport_test::CatalogueTest;
using qmx::docu::DocExporter;
using qmx::docu::LocalTime;

namespace {

constexpr LocalTime kClock{2026, 12, 9, 14, 30, 5, 42};
constexpr uid_t kOtherUser = 65534;

std::set<std::string> FilesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

bool SameBytes(const fs::path& a, const fs::path& b) {
  return std::system(("cmp -s '" + a.string() + "' '" + b.string() + "'").c_str()) == 0;
}

class ExportTargets : public CatalogueTest {
protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    previousSink_ = qmx::SetImageLogSink(
        [this](int, const std::string&, const std::string& text) { pictureLines.push_back(text); });
    Project("Plant");
    station = Station("Station 1", "QMX-4101", {"QMX-1808"});
  }
  void TearDown() override {
    qmx::SetImageLogSink(previousSink_);
    CatalogueTest::TearDown();
  }

  // One writer: writes the file `name` into `folder`; true when written,
  // with everything it said (its error, log lines, boxes) in `said`.
  struct Writer {
    const char* name;
    std::string file;  // the name it writes in the folder
    std::function<bool(ExportTargets& self, const fs::path& folder, std::string& said)> write;
  };
  std::vector<Writer> Writers() {
    return {
        {"XDD file", "plant.xdd",
         [](ExportTargets&, const fs::path& folder, std::string& said) {
           return qmx::xdd::WriteXddFile(folder / "plant.xdd", "<ISO15745ProfileContainer/>", said);
         }},
        {"bitmap picture", "row_01.bmp",
         [](ExportTargets& self, const fs::path& folder, std::string& said) {
           qmx::DibImage dib;
           if (!dib.CreateRgb(8, 8, 0x00336699)) return false;
           self.pictureLines.clear();
           const bool ok = dib.SaveToFile(folder / "row_01.bmp");
           for (const std::string& line : self.pictureLines) said += line + "\n";
           return ok;
         }},
        {"JPEG picture", "row_01.jpg",
         [](ExportTargets& self, const fs::path& folder, std::string& said) {
           qmx::DibImage dib;
           if (!dib.CreateRgb(16, 16, 0x00336699)) return false;
           self.pictureLines.clear();
           const bool ok = dib.SaveToFile(folder / "row_01.jpg");
           for (const std::string& line : self.pictureLines) said += line + "\n";
           return ok;
         }},
        {"documentation set", "na20261209 143005_042.xml",
         [](ExportTargets& self, const fs::path& folder, std::string& said) {
           self.Select(self.station);
           DocExporter exporter(self.ws, self.textIds);
           exporter.imageDir = qmx::Paths().imageDir;
           exporter.clock = [] { return kClock; };
           std::string mainFile;
           self.log.Clear();
           self.boxes.clear();
           const bool ok = exporter.SaveSelNaToXmlForDocu(folder.string(), mainFile) == 1;
           for (const std::string& line : self.log.Lines(qmx::kLogError)) said += line + "\n";
           for (const std::string& box : self.boxes) said += box + "\n";
           return ok;
         }},
    };
  }

  ModelLogCapture log;
  CNAUsr* station = nullptr;
  std::vector<std::string> pictureLines;
  qmx::test::TempDir tmp{"exporttargets"};

private:
  qmx::ImageLogSink previousSink_;
};

TEST_F(ExportTargets, AFileItsUserMayNotWriteIsRefusedByEveryWriter) {
  for (const Writer& w : Writers()) {
    SCOPED_TRACE(w.name);
    const fs::path folder = tmp / qmx::test::TestName(w.name);
    fs::create_directories(folder);
    const fs::path target = folder / w.file;
    qmx::test::WriteFile(target, "an earlier file, read-only");
    qmx::test::WriteFile(tmp / "before", "an earlier file, read-only");
    fs::permissions(target, static_cast<fs::perms>(0444));
    const std::set<std::string> before = FilesIn(folder);
    // The other user may make files in the folder: only the file's own
    // rights refuse it.
    const bool asOther = ::geteuid() == 0;
    if (asOther) {
      ASSERT_EQ(::chown(folder.c_str(), kOtherUser, kOtherUser), 0);
      ASSERT_EQ(::chown(target.c_str(), kOtherUser, kOtherUser), 0);
    }
    const pid_t child = asOther ? ::fork() : 0;
    if (child == 0) {
      if (asOther && (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0)) ::_exit(126);
      std::string said;
      const bool written = w.write(*this, folder, said);
      const bool refused = !written && said.find("Permission denied") != std::string::npos;
      if (asOther) ::_exit(refused ? 0 : 1);
      EXPECT_TRUE(refused) << said;
    } else {
      int status = -1;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_TRUE(SameBytes(tmp / "before", target));
    EXPECT_EQ(FilesIn(folder), before);
  }
}

TEST_F(ExportTargets, ALinkWhoseFileIsNotThereYetIsWrittenWhereItPointsByEveryWriter) {
  for (const Writer& w : Writers()) {
    SCOPED_TRACE(w.name);
    const fs::path folder = tmp / qmx::test::TestName(w.name), elsewhere = tmp / (qmx::test::TestName(w.name) + "_disk");
    fs::create_directories(folder);
    fs::create_directories(elsewhere);
    const fs::path link = folder / w.file;
    const fs::path linkText = fs::path("..") / elsewhere.filename() / ("linked-" + w.file);
    fs::create_symlink(linkText, link);
    std::string said;
    EXPECT_TRUE(w.write(*this, folder, said)) << said;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), linkText);
    ASSERT_TRUE(fs::is_regular_file(elsewhere / ("linked-" + w.file)));
    EXPECT_GT(fs::file_size(elsewhere / ("linked-" + w.file)), 0u);
    // Read through the link by an independent reader.
    EXPECT_TRUE(SameBytes(link, elsewhere / ("linked-" + w.file)));
    for (const std::string& name : FilesIn(elsewhere)) EXPECT_NE(name[0], '.') << name;

    // A link into a folder that is not there: refused with the reason, left.
    const fs::path away = tmp / (qmx::test::TestName(w.name) + "_away");
    fs::create_directories(away);
    const fs::path dangling = away / w.file;
    fs::create_symlink("../unplugged/" + w.file, dangling);
    said.clear();
    EXPECT_FALSE(w.write(*this, away, said));
    EXPECT_NE(said.find("No such file or directory"), std::string::npos) << said;
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_EQ(fs::read_symlink(dangling), "../unplugged/" + w.file);
    EXPECT_FALSE(fs::exists(tmp / "unplugged"));
  }
}

}  // namespace
