// qmx-docu, the documentation export of the main program as a tool, run as
// a user runs it: on a disk too small for the set it says why in the
// system's words and leaves no file cut short (each read back by xmllint or
// by its bitmap header) and nothing staged; the command it prints is one
// shell command that names the set whatever its folder holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/report/output_checks.h"
#include "tests/support/small_disk.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using qmx::rendaval::test::Quote;
using qmx::rendaval::test::Shell;

namespace {

fs::path DocuTool() { return qmx::test::DistDir().parent_path() / "tools-bin" / "qmx-docu"; }

// The tool's standard output and error, and its exit status on the last line.
std::string RunDocuTool(const std::string& arguments) {
  return Shell("QMX_PROGRAM_DIR=" + Quote(qmx::test::DistDir()) + " " + Quote(DocuTool()) + " " + arguments +
               " 2>&1; echo \"exit $?\"");
}

// A bitmap file as long as its header says.
bool WholeBitmap(const fs::path& file) {
  const std::string bytes = qmx::test::ReadFile(file);
  if (bytes.size() < 14 || bytes.compare(0, 2, "BM") != 0) return false;
  uint32_t size = 0;
  for (int i = 3; i >= 0; --i) size = size << 8 | static_cast<unsigned char>(bytes[2 + i]);
  return size == bytes.size();
}

TEST(QmxDocu, AFullDiskIsToldInTheSystemsWordsAndLeavesNoCutFile) {
  qmx::test::TempDir dir("qmxdocu");
  const fs::path project = qmx::test::DistDir() / "Projects" / "ModbusTCP_Station.KPX";
  struct Case {
    const char* name;
    uint64_t bytes;
  };
  // The station's picture (about 160 KB) never fits; with 24 KiB its XML
  // files do, with 8 KiB they do not.
  for (const Case& c : {Case{"room for the XML files", 24 << 10}, Case{"room for two pages", 8 << 10}}) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir / qmx::test::TestName(c.name);
    qmx::test::SmallDisk disk(folder, c.bytes);
    if (!disk.ok()) GTEST_SKIP() << "no small disk of the test's own: " << disk.why();
    const std::string out = RunDocuTool(Quote(project) + " " + Quote(folder));
    EXPECT_TRUE(out.ends_with("exit 1\n")) << out;
    EXPECT_NE(out.find("No space left on device"), std::string::npos) << out;
    EXPECT_EQ(out.find("Cannot open the file"), std::string::npos) << out;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const fs::path file = entry.path();
      const std::string name = file.filename().string();
      EXPECT_NE(name[0], '.') << "left staged: " << name;
      if (file.extension() == ".xml") {
        EXPECT_EQ(Shell("xmllint --noout " + Quote(file) + " 2>&1; echo $?"), "0\n") << name;
      } else {
        EXPECT_TRUE(WholeBitmap(file)) << name;
      }
    }
  }
}

// The printed command, run by sh as a user pastes it, gives the report
// program the set's main file as its one argument, and runs nothing else.
TEST(QmxDocu, ThePrintedCommandRunsAsPrintedWhateverTheFolderHolds) {
  qmx::test::TempDir dir("qmxdocu");
  const fs::path project = qmx::test::DistDir() / "Projects" / "ModbusTCP_Station.KPX";
  for (const std::string name : {"plain", "two words", "say \"hi\"", "cost $HOME", "it's", "`touch made`",
                                 "$(touch made)", "a\\b", "tab\there", "star*?[x]", "; touch made #"}) {
    SCOPED_TRACE(name);
    const fs::path folder = dir / name;
    const std::string out = RunDocuTool(Quote(project) + " " + Quote(folder));
    ASSERT_TRUE(out.ends_with("exit 0\n")) << out;
    const std::string command = out.substr(0, out.find('\n'));
    // The words sh makes of it, one a line, in the test's folder.
    qmx::test::WriteFile(dir / "command", command);
    const std::string words =
        Shell("cd " + Quote(dir.path()) + " && sh -c 'eval \"set -- $(cat command)\"; printf \"%s\\n\" \"$@\"'");
    const fs::path program = qmx::test::DistDir() / "Rendaval";
    ASSERT_TRUE(words.starts_with(program.string() + "\nPROJECT*" + folder.string() + "/prj")) << words;
    ASSERT_TRUE(words.ends_with(".xml\n")) << words;
    const std::string argument = words.substr(program.string().size() + 1);
    EXPECT_TRUE(fs::exists(argument.substr(8, argument.size() - 9))) << argument;
    EXPECT_FALSE(fs::exists(dir / "made"));
  }
}

}  // namespace
