// The report's targets that are not plain new files, for both writers (the
// PDF and the workbook): a file its user may not write is refused
// ("Permission denied") and stays byte for byte, written by a second user
// since root may write any file; a link whose file is not there yet is
// written where it points and stays a link; a link into a folder that is
// not there is refused with the reason and left.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <string>

#include "platform/report/report_render.h"
#include "report/core/ReportBuilders.h"
#include "tests/report/fixtures.h"
#include "tests/report/output_checks.h"

namespace fs = std::filesystem;
using namespace qmx::rendaval;
using qmx::rendaval::test::FilesIn;
using qmx::rendaval::test::InstallSet;
using qmx::rendaval::test::Quote;
using qmx::rendaval::test::Shell;

namespace {

// What an independent reader makes of a report file: the PDF's page count,
// the workbook's sheet count; "" when it cannot read it.
std::string ReadBack(const fs::path& file, bool excel) {
  if (excel)
    return Shell("/usr/bin/python3 -c \"import openpyxl,sys; print(len(openpyxl.load_workbook(sys.argv[1]).sheetnames))\" " +
                 Quote(file) + " 2>/dev/null");
  std::smatch m;
  const std::string info = Shell("pdfinfo " + Quote(file) + " 2>&1");
  return std::regex_search(info, m, std::regex("Pages:\\s+(\\d+)")) && info.find("Error") == std::string::npos
             ? m[1].str()
             : std::string();
}

}  // namespace

TEST(ReportTargets, AReadOnlyFileIsRefusedAndALinkIsWrittenWhereItPoints) {
  qmx::test::TempDir dir("targets");
  const DocuSet set = LoadDocuSet("NA", InstallSet("na1", dir / "na1").mainFile);
  auto write = [&set](bool excel, const fs::path& target, std::string* why) {
    return excel ? qmx::report::WriteXlsx(ReshapeWorkbook(BuildExcelPages(set)).workbook, target.string(), why)
                 : qmx::report::WritePdf(qmx::report::LayOut(BuildPrintDocument(set)), target.string(), why);
  };
  for (const bool excel : {false, true}) {
    SCOPED_TRACE(excel ? "workbook" : "PDF");
    const std::string extension = excel ? ".xlsx" : ".pdf";
    const fs::path out = dir / ("out" + extension), disk = dir / ("disk" + extension);
    fs::create_directories(out);
    fs::create_directories(disk);
    std::string why;

    const fs::path link = out / ("report" + extension);
    const fs::path linkText = fs::path("..") / disk.filename() / ("linked" + extension);
    fs::create_symlink(linkText, link);
    ASSERT_TRUE(write(excel, link, &why)) << why;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), linkText);
    EXPECT_NE(ReadBack(disk / ("linked" + extension), excel), "");
    EXPECT_EQ(FilesIn(disk), std::set<std::string>{"linked" + extension});

    const fs::path away = out / ("away" + extension);
    fs::create_symlink("../unplugged/away" + extension, away);
    EXPECT_FALSE(write(excel, away, &why));
    EXPECT_EQ(why, "No such file or directory");
    EXPECT_TRUE(fs::is_symlink(away));
    EXPECT_FALSE(fs::exists(dir / "unplugged"));

    const fs::path readOnly = disk / ("linked" + extension);
    fs::copy_file(readOnly, dir / ("before" + extension));
    fs::permissions(readOnly, static_cast<fs::perms>(0444));
    const bool asOther = ::geteuid() == 0;
    if (asOther) {
      ASSERT_EQ(::chown(disk.c_str(), 65534, 65534), 0);
      ASSERT_EQ(::chown(readOnly.c_str(), 65534, 65534), 0);
    }
    // The refusal comes before any drawing, so the child of a program with
    // windows only makes the staged file's checks.
    const pid_t child = asOther ? ::fork() : 0;
    if (child == 0) {
      if (asOther && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(126);
      std::string reason;
      const bool refused = !write(excel, readOnly, &reason) && reason == "Permission denied";
      if (asOther) ::_exit(refused ? 0 : 1);
      EXPECT_TRUE(refused) << reason;
    } else {
      int status = -1;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(Shell("cmp -s " + Quote(dir / ("before" + extension)) + " " + Quote(readOnly) + " && echo same"),
              "same\n");
    EXPECT_EQ(FilesIn(disk), std::set<std::string>{"linked" + extension});
  }
}
