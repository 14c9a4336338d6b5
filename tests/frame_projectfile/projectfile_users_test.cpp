// One project file of two users, each a uid of their own through setpriv
// with a home and cache folder of their own, in a folder that refuses new
// files to both (the road that rewrites the file in place), and the faults
// of that road met as they happen: a save of the other user cut off at one
// of its writes, a disk that is full, a write that fails after the file was
// touched. The saver and reader is a program of its own (project_tool.cpp);
// what is left is looked at with cmp and xmllint.
#include "tests/support/small_disk.h"
#include "tests/support/test_support.h"
#include "tests/support/traced_child.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using qmx::test::SameBytes;
using qmx::test::SyscallAction;
using qmx::test::SyscallEntry;
using qmx::test::XmllintReads;

namespace {

constexpr uid_t kUserA = 60001, kUserB = 60002;

// What one run of the tool printed, and how it ended.
struct ToolRun {
  int status = -1;     // its exit status; -1 when killed
  bool acted = false;  // the decision killed it or failed a call
  std::vector<std::string> out;

  // The text after "<kind> " of the first such line, or empty.
  std::string Value(const std::string& kind) const {
    for (const std::string& line : out)
      if (line.rfind(kind + " ", 0) == 0) return line.substr(kind.size() + 1);
    return {};
  }
  bool HasLine(const std::string& kind, const std::string& part) const {
    for (const std::string& line : out)
      if (line.rfind(kind + " ", 0) == 0 && line.find(part) != std::string::npos) return true;
    return false;
  }
};

void PrintTo(const ToolRun& run, std::ostream* os) {
  *os << "status " << run.status << (run.acted ? ", acted" : "");
  for (const std::string& line : run.out) *os << "\n  " << line;
}

class TwoUsers : public ::testing::Test {
protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "two users need root to become them";
    if (!qmx::test::kSyscallsCanBeInjected) GTEST_SKIP() << "system calls cannot be stopped here";
    if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv";
    fs::permissions(dir.path(), static_cast<fs::perms>(0755));
    for (const auto& [user, home] : {std::pair{kUserA, homeA}, std::pair{kUserB, homeB}}) {
      fs::create_directories(home);
      ASSERT_EQ(::chown(home.c_str(), user, user), 0);
      fs::permissions(home, fs::perms::owner_all);
    }
    // The shared folder refuses new files to both; the file is both users'.
    fs::create_directories(folder);
    fs::permissions(folder, static_cast<fs::perms>(0755));
    ASSERT_EQ(Run(std::nullopt, {"save", file.string(), "as shipped", "0"}).Value("save"), "1");
    fs::permissions(file, static_cast<fs::perms>(0666));
  }

  const fs::path& HomeOf(std::optional<uid_t> user) const {
    return !user ? homeRoot : *user == kUserB ? homeB : homeA;
  }

  // Runs the tool, as `user` through setpriv when given, and asks `decide`
  // at each of its system calls.
  ToolRun Run(std::optional<uid_t> user, const std::vector<std::string>& args,
              const std::function<SyscallAction(const SyscallEntry&)>& decide = {}, int failError = EIO) {
    std::vector<std::string> argv;
    if (user) {
      const std::string id = std::to_string(*user);
      argv = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"};
    }
    argv.push_back(QMX_PROJECT_TOOL);
    argv.insert(argv.end(), args.begin(), args.end());
    const fs::path home = HomeOf(user);
    const std::string output = (dir / ("run" + std::to_string(++runs) + ".txt")).string();
    // The leak checker cannot stop a traced process's threads.
    const pid_t pid = qmx::test::StartTracedProgram(
        argv, {"HOME=" + home.string(), "XDG_CACHE_HOME=" + (home / ".cache").string(), "ASAN_OPTIONS=detect_leaks=0"},
        output);
    ToolRun run;
    run.status = qmx::test::RunTracedChildDeciding(
        pid, decide ? decide : [](const SyscallEntry&) { return SyscallAction::kGoOn; }, failError, &run.acted);
    std::ifstream in(output);
    for (std::string line; std::getline(in, line);) run.out.push_back(line);
    return run;
  }

  // Where the user's backup of the shared file goes.
  std::string BackupOf(uid_t user) { return Run(user, {"backup", file.string(), "-"}).Value("backup"); }

  // Kills at the removal of the backup once the file holds the save: the
  // backup of a save in place that the user made is left behind.
  static std::function<SyscallAction(const SyscallEntry&)> AtTheRemovalOf(const std::string& backup) {
    return [backup](const SyscallEntry& call) {
      return qmx::test::Unlinks(call, backup) ? SyscallAction::kKill : SyscallAction::kGoOn;
    };
  }
  // Acts at the n-th write into the file (the first: the mark that the
  // save is under way).
  std::function<SyscallAction(const SyscallEntry&)> AtWrite(int n, SyscallAction action) {
    auto count = std::make_shared<int>(0);
    const std::string path = file.string();
    return [count, n, action, path](const SyscallEntry& call) {
      if (!qmx::test::WritesInto(call, path)) return SyscallAction::kGoOn;
      return ++*count == n ? action : SyscallAction::kGoOn;
    };
  }

  qmx::test::TempDir dir{"qmx-users"};
  fs::path homeA = dir / "homeA", homeB = dir / "homeB", homeRoot = dir / "homeRoot";
  fs::path folder = dir / "shared";
  fs::path file = folder / "Plant.KPX";
  int runs = 0;
};

// A saves in place (its backup is left behind: the save was cut off after
// the file held it); B saves twice, the second save cut off at its third
// write into the file. The broken file is a cut of B's save, not of A's:
// B reads B's last save from B's backup; A is told the file is broken and
// offered A's backup with its date, and nothing is written over the broken
// file until A takes that save and saves, which keeps the file aside first.
TEST_F(TwoUsers, AnotherUsersCutSaveIsNoCutOfMine) {
  const std::string backupA = BackupOf(kUserA), backupB = BackupOf(kUserB);
  ASSERT_FALSE(backupA.empty());
  ASSERT_NE(backupA, backupB);

  const ToolRun monday = Run(kUserA, {"save", file.string(), "A-monday", "6000"}, AtTheRemovalOf(backupA));
  ASSERT_TRUE(monday.acted) << ::testing::PrintToString(monday);
  ASSERT_TRUE(XmllintReads(file));
  ASSERT_TRUE(fs::exists(backupA));
  const ToolRun tuesday = Run(kUserB, {"save", file.string(), "B-tuesday", "7000"});
  ASSERT_EQ(tuesday.Value("save"), "1") << ::testing::PrintToString(tuesday);
  const ToolRun wednesday =
      Run(kUserB, {"save", file.string(), "B-wednesday", "5000"}, AtWrite(3, SyscallAction::kKill));
  ASSERT_TRUE(wednesday.acted) << ::testing::PrintToString(wednesday);
  EXPECT_FALSE(XmllintReads(file));
  const fs::path broken = dir / "broken.snapshot", backupABefore = dir / "backupA.snapshot";
  fs::copy_file(file, broken);
  fs::copy_file(backupA, backupABefore);

  // B: the cut of B's own save, read from B's backup.
  const ToolRun b = Run(kUserB, {"open", file.string(), "no"});
  EXPECT_EQ(b.Value("open"), "1") << ::testing::PrintToString(b);
  EXPECT_EQ(b.Value("comment"), "B-wednesday" + std::string(5000, 'x'));
  EXPECT_TRUE(b.HasLine("line", "). Its backup " + backupB + " is read instead."));

  // A, declining: the file is reported broken, A's backup offered with its
  // date, never stood in; nothing is written.
  const ToolRun declined = Run(kUserA, {"open", file.string(), "no"});
  EXPECT_EQ(declined.Value("open"), "0") << ::testing::PrintToString(declined);
  EXPECT_TRUE(declined.HasLine("box", "Its backup " + backupA + " holds a save of "));
  EXPECT_TRUE(declined.HasLine("line", "[Error Code: -1027] Cannot open the file."));
  EXPECT_TRUE(SameBytes(broken, file));
  EXPECT_TRUE(SameBytes(backupABefore, backupA));

  // A, taking that save and saving it: the broken file is kept first.
  const ToolRun taken = Run(kUserA, {"open", file.string(), "yes", "A-thursday", "10"});
  EXPECT_EQ(taken.Value("open"), "1") << ::testing::PrintToString(taken);
  EXPECT_EQ(taken.Value("comment"), "A-monday" + std::string(6000, 'x'));
  EXPECT_EQ(taken.Value("save"), "1");
  // The folder takes no new file: the copy lies in A's cache folder, beside
  // A's backup.
  const std::string kept = backupA.substr(0, backupA.size() - 4) + ".broken";
  EXPECT_TRUE(taken.HasLine("line", "). It is kept as " + kept + " before the save writes over it."))
      << ::testing::PrintToString(taken);
  EXPECT_TRUE(SameBytes(broken, kept));
  EXPECT_EQ(Run(kUserB, {"open", file.string(), "no"}).Value("comment"), "A-thursday" + std::string(10, 'x'));
}

// A disk without room for the new text: the save is refused with the
// system's reason before the file is touched, the file stays byte for byte
// and no backup is left.
TEST_F(TwoUsers, AFullDiskLeavesTheFileByteForByte) {
  const fs::path old = dir / "old.snapshot";
  ASSERT_EQ(Run(kUserA, {"save", file.string(), "before the disk filled", "3000"}).Value("save"), "1");
  fs::copy_file(file, old);
  // The shared folder on a small disk of the test's own, holding the file
  // and 16 KiB more.
  const fs::path small = dir / "small";
  qmx::test::SmallDisk disk(small, 32 << 10);
  if (!disk.ok()) GTEST_SKIP() << "no small disk of the test's own: " << disk.why();
  fs::permissions(small, static_cast<fs::perms>(0755));
  const fs::path onDisk = small / "Plant.KPX";
  fs::copy_file(old, onDisk);
  fs::permissions(onDisk, static_cast<fs::perms>(0666));
  const uint64_t freeBefore = disk.Free();
  const std::string backupA = Run(kUserA, {"backup", onDisk.string(), "-"}).Value("backup");

  const ToolRun full = Run(kUserA, {"save", onDisk.string(), "far more than fits", "200000"});
  EXPECT_EQ(full.Value("save"), "0") << ::testing::PrintToString(full);
  EXPECT_TRUE(full.HasLine("box", "Cannot save the file. Cause: No space left on device."));
  EXPECT_FALSE(full.HasLine("box", "now broken"));
  EXPECT_TRUE(SameBytes(old, onDisk));
  EXPECT_FALSE(fs::exists(backupA));
  EXPECT_EQ(disk.Free(), freeBefore);
}

// A write that fails once the file was touched (an input/output error at
// its third write): the box says the file is now broken and where the
// whole text of the save is, and that backup stands in at the next open,
// the file being a cut of its save.
TEST_F(TwoUsers, AWriteThatFailsAfterTheFileWasTouchedSaysWhereItsWholeCopyIs) {
  const std::string backupA = BackupOf(kUserA);
  ASSERT_EQ(Run(kUserA, {"save", file.string(), "before", "3000"}).Value("save"), "1");
  const ToolRun failed =
      Run(kUserA, {"save", file.string(), "the failed save", "9000"}, AtWrite(3, SyscallAction::kFail), EIO);
  ASSERT_TRUE(failed.acted);
  EXPECT_EQ(failed.Value("save"), "0") << ::testing::PrintToString(failed);
  const std::string told = "Cannot save the file. Cause: Input/output error.\\nError Code: -1006. Path: " +
                           file.string() + ".\\nThe file is now broken; its whole copy, the text of this save, is " +
                           backupA + ".";
  EXPECT_TRUE(failed.HasLine("box", told)) << ::testing::PrintToString(failed);
  ASSERT_TRUE(fs::exists(backupA));

  const ToolRun opened = Run(kUserA, {"open", file.string(), "no"});
  EXPECT_EQ(opened.Value("open"), "1") << ::testing::PrintToString(opened);
  EXPECT_EQ(opened.Value("comment"), "the failed save" + std::string(9000, 'x'));
  EXPECT_TRUE(opened.HasLine("line", "). Its backup " + backupA + " is read instead."));
}

}  // namespace
