// The exports on a full disk of the test's own: the XDD file, a picture (a
// bitmap and a JPEG) and the documentation set, each over an earlier file
// of its name. The earlier files stay byte for byte (cmp), nothing is left
// beside them, the space is given back, and the line names the system's
// reason. A device is written into, never replaced. The targets that are
// not plain new files, links and a read-only file, as every writer of a
// user's file meets them (tests/support/write_targets.h).
#include "tests/frame_docexport/docexport_fixture.h"
#include "tests/support/small_disk.h"
#include "tests/support/write_targets.h"

#include "app/frame/export/DocExport.h"
#include "app/frame/export/XddExport.h"
#include "app/ui/image/DibImage.h"
#include "app/ui/image/ImageLog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

namespace fs = std::filesystem;
using docexport_test::CatalogueTest;
using qmx::docu::DocExporter;
using qmx::docu::LocalTime;
using qmx::test::FilesIn;
using qmx::test::SameBytes;

namespace {

constexpr LocalTime kClock{2026, 12, 9, 14, 30, 5, 42};

// Room a file takes on a tmpfs: whole pages.
uint64_t PagesOf(const fs::path& folder) {
  uint64_t total = 0;
  for (const auto& entry : fs::directory_iterator(folder)) total += (fs::file_size(entry.path()) + 4095) / 4096 * 4096;
  return total;
}

// A 24-bit picture of noise: nothing in it packs.
void Noise(qmx::DibImage& dib, int width, int height, unsigned seed) {
  ASSERT_TRUE(dib.CreateRgb(width, height, 0));
  uint8_t* const* rows = dib.GetRows24();
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < 3 * width; ++x) {
      seed = seed * 1103515245u + 12345u;
      rows[y][x] = static_cast<uint8_t>(seed >> 16);
    }
}

class ExportFullDisk : public CatalogueTest {
protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    previousSink_ = qmx::SetImageLogSink(
        [this](int, const std::string&, const std::string& text) { pictureLines.push_back(text); });
  }
  void TearDown() override {
    qmx::SetImageLogSink(previousSink_);
    CatalogueTest::TearDown();
  }
  DocExporter Exporter() {
    DocExporter exporter(ws, textIds);
    exporter.imageDir = qmx::Paths().imageDir;
    exporter.clock = [] { return kClock; };
    return exporter;
  }

  qmx::test::TempDir tmp{"exportdisk"};
  std::vector<std::string> pictureLines;

private:
  qmx::ImageLogSink previousSink_;
};

TEST_F(ExportFullDisk, AnEarlierFileStaysWholeAndTheReasonIsTheSystems) {
  // The documentation of a station of one module, then of one of 48
  // modules, whose files are far larger than the room left, under the same
  // names (the clock names them).
  Project("Plant of yesterday");
  CNAUsr* smallStation = Station("Station 1", "QMX-4101", {"QMX-1808"});
  Project("Plant");
  std::vector<std::string> many;
  for (int i = 0; i < 12; ++i) many.insert(many.end(), {"QMX-1808", "QMX-2808", "QMX-3404", "QMX-4404"});
  CNAUsr* bigStation = Station("Station 1", "QMX-4101", many);

  struct Case {
    const char* name;
    // Writes the earlier files into `folder` (roomy), then the new ones
    // (on the full disk): the latter's success and the lines it gave.
    std::function<void(const fs::path& folder)> earlier;
    std::function<bool(const fs::path& folder, std::vector<std::string>& lines)> again;
    const char* reasonLine;  // how the failure begins
  };
  const std::vector<Case> cases = {
      {"XDD file",
       [](const fs::path& folder) {
         std::string error;
         ASSERT_TRUE(qmx::xdd::WriteXddFile(folder / "plant.xdd", "<ISO15745ProfileContainer/>", error)) << error;
       },
       [](const fs::path& folder, std::vector<std::string>& lines) {
         std::string error;
         const bool ok = qmx::xdd::WriteXddFile(folder / "plant.xdd", std::string(1 << 20, ' '), error);
         lines.push_back(error);
         return ok;
       },
       "No space left on device"},
      {"bitmap picture",
       [](const fs::path& folder) {
         qmx::DibImage dib;
         ASSERT_TRUE(dib.CreateRgb(8, 8, 0x00336699));
         ASSERT_TRUE(dib.SaveToFile(folder / "row_01.bmp"));
       },
       [this](const fs::path& folder, std::vector<std::string>& lines) {
         qmx::DibImage dib;
         Noise(dib, 600, 600, 1);
         pictureLines.clear();
         const bool ok = dib.SaveToFile(folder / "row_01.bmp");
         lines = pictureLines;
         return ok;
       },
       "[Error Code: -1035] Failed to save the picture file. File: "},
      {"JPEG picture",
       [](const fs::path& folder) {
         qmx::DibImage dib;
         ASSERT_TRUE(dib.CreateRgb(16, 16, 0x00336699));
         ASSERT_TRUE(dib.SaveToFile(folder / "row_01.jpg"));
       },
       [this](const fs::path& folder, std::vector<std::string>& lines) {
         qmx::DibImage dib;
         Noise(dib, 600, 600, 2);
         pictureLines.clear();
         const bool ok = dib.SaveToFile(folder / "row_01.jpg");
         lines = pictureLines;
         return ok;
       },
       "[Error Code: -1035] Failed to save the picture file. File: "},
      {"documentation set",
       [&](const fs::path& folder) {
         Select(smallStation);
         std::string mainFile;
         ASSERT_EQ(Exporter().SaveSelNaToXmlForDocu(folder.string(), mainFile), 1);
       },
       [&](const fs::path& folder, std::vector<std::string>& lines) {
         Select(bigStation);
         DocExporter exporter = Exporter();
         std::string mainFile;
         const size_t before = ErrorLines().size();
         const int written = exporter.SaveSelNaToXmlForDocu(folder.string(), mainFile);
         const std::vector<std::string> all = ErrorLines();
         lines.assign(all.begin() + static_cast<ptrdiff_t>(before), all.end());
         return written == 1;
       },
       "[Error Code: -1006] Cannot save the file. Cause: No space left on device. Path: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path roomy = tmp / (qmx::test::TestName(c.name) + "_roomy");
    fs::create_directories(roomy);
    c.earlier(roomy);
    if (HasFatalFailure()) return;
    const std::set<std::string> earlierFiles = FilesIn(roomy);
    ASSERT_FALSE(earlierFiles.empty());

    // Room for the earlier files and 16 KiB more.
    const fs::path folder = tmp / qmx::test::TestName(c.name);
    qmx::test::SmallDisk disk(folder, PagesOf(roomy) + (16 << 10));
    if (!disk.ok()) GTEST_SKIP() << "no small disk of the test's own: " << disk.why();
    for (const std::string& name : earlierFiles) fs::copy_file(roomy / name, folder / name);
    const uint64_t freeBefore = disk.Free();

    std::vector<std::string> lines;
    EXPECT_FALSE(c.again(folder, lines));
    bool told = false;
    for (const std::string& line : lines) told = told || line.rfind(c.reasonLine, 0) == 0;
    EXPECT_TRUE(told) << ::testing::PrintToString(lines);
    bool cause = false;
    for (const std::string& line : lines) cause = cause || line.find("No space left on device") != std::string::npos;
    EXPECT_TRUE(cause) << ::testing::PrintToString(lines);

    EXPECT_EQ(FilesIn(folder), earlierFiles);
    for (const std::string& name : earlierFiles) EXPECT_TRUE(SameBytes(roomy / name, folder / name)) << name;
    EXPECT_EQ(disk.Free(), freeBefore);
  }
}

TEST_F(ExportFullDisk, ADeviceIsWrittenIntoAndStaysADevice) {
  // /dev/null takes the file; a FIFO with a reader gets its bytes.
  std::string error;
  ASSERT_TRUE(qmx::xdd::WriteXddFile("/dev/null", "<ISO15745ProfileContainer/>", error)) << error;
  struct stat st {};
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));

  const fs::path fifo = tmp / "pipe.xdd";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Nobody reads: refused at once, not waited for.
  EXPECT_FALSE(qmx::xdd::WriteXddFile(fifo, "<x/>", error));
  EXPECT_EQ(error, "No such device or address");
  FILE* reader = ::popen(("cat '" + fifo.string() + "'").c_str(), "r");
  ASSERT_NE(reader, nullptr);
  // The reader opens the pipe soon; the writer tries until it has.
  bool written = false;
  for (int i = 0; i < 200 && !written; ++i) {
    written = qmx::xdd::WriteXddFile(fifo, "<through the pipe/>", error);
    if (!written) ::usleep(10000);
  }
  EXPECT_TRUE(written) << error;
  char buffer[64] = {};
  const size_t n = std::fread(buffer, 1, sizeof buffer - 1, reader);
  ::pclose(reader);
  EXPECT_EQ(std::string(buffer, n), "<through the pipe/>");
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(FilesIn(tmp.path()), std::set<std::string>{"pipe.xdd"});
}

using ExportTargets = ExportFullDisk;

TEST_F(ExportTargets, EveryWriterWritesThroughLinksAndRefusesAReadOnlyFile) {
  Project("Plant");
  CNAUsr* station = Station("Station 1", "QMX-4101", {"QMX-1808"});
  // A picture in the format its name says.
  const auto picture = [this](const fs::path& target, std::string& said) {
    qmx::DibImage dib;
    pictureLines.clear();
    const bool ok = dib.CreateRgb(16, 16, 0x00336699) && dib.SaveToFile(target);
    for (const std::string& line : pictureLines) said += line + "\n";
    return ok;
  };
  const struct {
    const char* name;
    std::string file;  // the name it writes (the documentation set, into the target's folder)
    qmx::test::TargetWriter write;
  } writers[] = {
      {"XDD file", "plant.xdd",
       [](const fs::path& target, std::string& said) {
         return qmx::xdd::WriteXddFile(target, "<ISO15745ProfileContainer/>", said);
       }},
      {"bitmap picture", "row_01.bmp", picture},
      {"JPEG picture", "row_01.jpg", picture},
      {"documentation set", "na20261209 143005_042.xml",
       [&](const fs::path& target, std::string& said) {
         Select(station);
         std::string mainFile;
         log.Clear();
         const bool ok = Exporter().SaveSelNaToXmlForDocu(target.parent_path().string(), mainFile) == 1;
         for (const std::string& line : ErrorLines()) said += line + "\n";
         return ok;
       }},
  };
  for (const auto& w : writers) {
    SCOPED_TRACE(w.name);
    qmx::test::ExpectLinksWrittenThrough(tmp / qmx::test::TestName(w.name), w.file, w.write);
    qmx::test::ExpectReadOnlyRefused(tmp / qmx::test::TestName(w.name), w.file, w.write);
  }
}

}  // namespace
