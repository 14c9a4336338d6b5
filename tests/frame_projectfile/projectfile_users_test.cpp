// One project file of two users, each a uid of their own through setpriv
// with a home and cache folder of their own and a group they share, in a
// folder that refuses new files to both (the road that rewrites the file in
// place), and what meets them: a save of the other user under way (paused
// at one of its writes), or cut off at one, a version the other saved since
// the file was read, a disk that is full (with and without room reserved),
// a write that fails after the file was touched; and, in folders both may
// write, a file shared by its group or by an access list. The saver and
// reader is a program of its own (project_tool.cpp); what is left is looked
// at with cmp, xmllint and getfacl.
#include "tests/support/small_disk.h"
#include "tests/support/test_support.h"
#include "tests/support/traced_child.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using qmx::test::SameBytes;
using qmx::test::TempDir;
using qmx::test::SyscallAction;
using qmx::test::SyscallEntry;
using qmx::test::XmllintReads;

namespace {

constexpr uid_t kUserA = 60001, kUserB = 60002;
// A group both users are in.
constexpr gid_t kShared = 60010;

// What one run of the tool printed, and how it ended.
struct ToolRun {
  int status = -1;     // its exit status; -1 when killed
  bool acted = false;  // the decision killed it or failed a call
  std::vector<std::string> out;

  // The texts after "<kind> " of such lines, in order; the first, or empty.
  std::vector<std::string> Values(const std::string& kind) const {
    std::vector<std::string> values;
    for (const std::string& line : out)
      if (line.rfind(kind + " ", 0) == 0) values.push_back(line.substr(kind.size() + 1));
    return values;
  }
  std::string Value(const std::string& kind) const {
    const std::vector<std::string> values = Values(kind);
    return values.empty() ? std::string() : values.front();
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
      argv = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--groups=" + std::to_string(kShared), "--"};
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
  std::atomic<int> runs{0};
};

// Waits until the file is there, a minute at most.
bool WaitFor(const fs::path& file) {
  for (int tries = 0; tries < 6000 && !fs::exists(file); ++tries) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return fs::exists(file);
}

// B opened the file before A began to save it. While A's save is under way
// (held at its third write into the file), an open waits for it and then
// says the file is being saved, offering nothing, and B's save waits and
// says so too, keeping B's text (still modified). Once A's save is done,
// B's next save finds the file written since B read it: A's version is
// kept aside with a word before B's save writes over it.
TEST_F(TwoUsers, OneSaveAtATimeAndAVersionWrittenSinceIsKeptAside) {
  // In a folder of B's, where B says it waits.
  const fs::path go1 = homeB / "go1", go2 = homeB / "go2", before = dir / "before.snapshot",
                 saved = dir / "saved.snapshot";
  const std::string backupB = BackupOf(kUserB);
  ToolRun a, b;
  std::thread userB([&] { b = Run(kUserB, {"open", file.string(), "no", "B-tuesday", "100", go1.string(), go2.string()}); });
  EXPECT_TRUE(WaitFor(go1.string() + ".waiting"));
  fs::copy_file(file, before);
  std::promise<void> held, release;
  std::shared_future<void> released = release.get_future().share();
  std::thread userA([&] {
    int writes = 0;
    a = Run(kUserA, {"open", file.string(), "no", "A-monday", "6000"}, [&](const SyscallEntry& call) {
      if (qmx::test::WritesInto(call, file.string()) && ++writes == 3) {
        held.set_value();
        released.wait();
      }
      return SyscallAction::kGoOn;
    });
  });
  EXPECT_EQ(held.get_future().wait_for(std::chrono::minutes(1)), std::future_status::ready);

  const ToolRun reader = Run(kUserB, {"open", file.string(), "no"});
  EXPECT_EQ(reader.Value("open"), "0") << ::testing::PrintToString(reader);
  EXPECT_TRUE(reader.HasLine("line", "Cause: Cannot open the file " + file.string() +
                                         ": The file is being saved by another user or program."));
  EXPECT_TRUE(reader.HasLine("box", "\\nThe file is being saved by another user or program; open it again"));
  EXPECT_FALSE(reader.HasLine("box", "holds a save of"));
  std::ofstream(go1).put('\n');
  EXPECT_TRUE(WaitFor(go2.string() + ".waiting"));
  release.set_value();
  userA.join();
  EXPECT_EQ(a.Value("save"), "1") << ::testing::PrintToString(a);
  fs::copy_file(file, saved);
  std::ofstream(go2).put('\n');
  userB.join();

  // B's first save, while A's was under way: refused, B's text kept. B's
  // second: A's version kept aside in B's cache folder (the shared folder
  // takes no new file), said in a line and a box.
  EXPECT_EQ(b.Values("save"), (std::vector<std::string>{"0", "1"})) << ::testing::PrintToString(b);
  EXPECT_EQ(b.Values("modified"), (std::vector<std::string>{"1", "0"}));
  EXPECT_TRUE(b.HasLine("box", "Cause: The file is being saved by another user or program."));
  const std::string kept = backupB.substr(0, backupB.size() - 4) + ".changed";
  EXPECT_TRUE(b.HasLine("box", "was written by another user or program since it was read. That version is kept as " +
                                   kept + " before this save writes over it."));
  EXPECT_TRUE(SameBytes(saved, kept));
  EXPECT_FALSE(SameBytes(before, kept));
  EXPECT_TRUE(XmllintReads(kept));
  EXPECT_TRUE(XmllintReads(file));
  EXPECT_EQ(Run(kUserA, {"open", file.string(), "no"}).Value("comment"), "B-tuesday" + std::string(100, 'x'));
}

// A saves in place (its backup is left behind: the save was cut off after
// the file held it); B saves twice, the second save cut off at its third
// write into the file, where the file's length still lies between the
// lengths before and after A's save: only its blocks tell it from a cut of
// A's. The broken file is a cut of B's save, not of A's: B reads B's last
// save from B's backup; A is told the file is broken and offered A's
// backup with its date, and nothing is written over the broken file until
// A takes that save and saves, which keeps the file aside first.
TEST_F(TwoUsers, AnotherUsersCutSaveIsNoCutOfMine) {
  const std::string backupA = BackupOf(kUserA), backupB = BackupOf(kUserB);
  ASSERT_FALSE(backupA.empty());
  ASSERT_NE(backupA, backupB);

  const uintmax_t shipped = fs::file_size(file);
  const ToolRun monday = Run(kUserA, {"save", file.string(), "A-monday", "6000"}, AtTheRemovalOf(backupA));
  ASSERT_TRUE(monday.acted) << ::testing::PrintToString(monday);
  ASSERT_TRUE(XmllintReads(file));
  ASSERT_TRUE(fs::exists(backupA));
  const uintmax_t mondays = fs::file_size(file);
  const ToolRun tuesday = Run(kUserB, {"save", file.string(), "B-tuesday", "3000"});
  ASSERT_EQ(tuesday.Value("save"), "1") << ::testing::PrintToString(tuesday);
  const ToolRun wednesday =
      Run(kUserB, {"save", file.string(), "B-wednesday", "5000"}, AtWrite(3, SyscallAction::kKill));
  ASSERT_TRUE(wednesday.acted) << ::testing::PrintToString(wednesday);
  EXPECT_FALSE(XmllintReads(file));
  EXPECT_GT(fs::file_size(file), shipped);
  EXPECT_LT(fs::file_size(file), mondays);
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

// A disk without room for the new text, one that reserves room (tmpfs) and
// one that cannot (ext2, where the room is made first and cut back): the
// save is refused with the system's reason, the file stays byte for byte
// and no backup is left.
TEST_F(TwoUsers, AFullDiskLeavesTheFileByteForByte) {
  const fs::path old = dir / "old.snapshot";
  ASSERT_EQ(Run(kUserA, {"save", file.string(), "before the disk filled", "3000"}).Value("save"), "1");
  fs::copy_file(file, old);
  using FileSystem = qmx::test::SmallDisk::FileSystem;
  for (const auto& [kind, bytes] : {std::pair{FileSystem::kTmpfs, 32 << 10}, std::pair{FileSystem::kExt2, 128 << 10}}) {
    SCOPED_TRACE(kind == FileSystem::kExt2 ? "ext2" : "tmpfs");
    // The shared folder on a small disk of the test's own, holding the file
    // and some KiB more.
    const fs::path small = dir / (kind == FileSystem::kExt2 ? "ext2" : "tmpfs");
    qmx::test::SmallDisk disk(small, bytes, kind);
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

// Who may write a shared file stays as it was through the saves of both
// users, in folders both may write: a file of A's shared by a group both
// are in (the folder without the setgid bit), and a file of A's shared with
// B by an access list. A's saves replace the file, the new one with A's
// group and access list; B, who cannot give a new file A as its owner,
// rewrites it in place. After each save both may still write it.
TEST_F(TwoUsers, ASaveKeepsWhoMayWriteTheFile) {
  if (::access("/usr/bin/setfacl", X_OK) != 0) GTEST_SKIP() << "no setfacl";
  const struct {
    const char* name;
    mode_t mode;  // of the file; the folder is the group's (0775), or everyone's with an access list (0777)
    bool acl;     // B may read and write the file by an access list
  } cases[] = {{"shared by its group", 0664, false}, {"shared by an access list", 0600, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir / (c.acl ? "acl" : "group"), shared = folder / "Plant.KPX";
    fs::create_directories(folder);
    ASSERT_EQ(::chown(folder.c_str(), 0, kShared), 0);
    fs::permissions(folder, static_cast<fs::perms>(c.acl ? 0777 : 0775));
    ASSERT_EQ(Run(kUserA, {"save", shared.string(), "A's first", "10"}).Value("save"), "1");
    ASSERT_EQ(::chown(shared.c_str(), kUserA, kShared), 0);
    fs::permissions(shared, static_cast<fs::perms>(c.mode));
    if (c.acl) {
      ASSERT_EQ(std::system(("setfacl -m u:" + std::to_string(kUserB) + ":rw '" + shared.string() + "'").c_str()), 0);
    }
    const auto rights = [&shared] {
      struct stat st {};
      ::stat(shared.c_str(), &st);
      std::string text = std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + " " + std::to_string(st.st_mode);
      if (FILE* acl = ::popen(("getfacl -c '" + shared.string() + "' 2>&1").c_str(), "r")) {
        for (int ch; (ch = std::fgetc(acl)) != EOF;) text += static_cast<char>(ch);
        ::pclose(acl);
      }
      return text;
    };
    const std::string before = rights();
    for (const auto& [user, comment] : {std::pair{kUserA, "A-monday"}, std::pair{kUserB, "B-tuesday"},
                                        std::pair{kUserA, "A-wednesday"}, std::pair{kUserB, "B-thursday"}}) {
      const ToolRun saved = Run(user, {"save", shared.string(), comment, "100"});
      EXPECT_EQ(saved.Value("save"), "1") << comment << ::testing::PrintToString(saved);
      EXPECT_EQ(rights(), before) << comment;
      EXPECT_TRUE(XmllintReads(shared)) << comment;
    }
    EXPECT_EQ(Run(kUserA, {"open", shared.string(), "no"}).Value("comment"), "B-thursday" + std::string(100, 'x'));
  }
}

}  // namespace
