// Single-instance lock: a second holder, in this or another process, is refused.
#include "platform/os/os.h"
#include "platform/os/user_folders.h"
#include "tests/platform_os/child_process.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using qmx::os::NamedMutex;
using qmx::test::ChildProcess;
using qmx::test::kNobody;
using qmx::test::RunProcess;
using qmx::test::ScopedEnv;
using qmx::test::TempDir;

namespace {

class NamedMutexTest : public ::testing::Test {
protected:
  // 100 + the result of Create in a second process
  int TryInOtherProcess(const std::string& name) { return RunProcess({QMX_OS_HELPER, "try", name}) - 100; }

  TempDir dir_{"qmx-lock"};
  ScopedEnv lockDir_{"QMX_LOCK_DIR", dir_.path().string()};
};

TEST_F(NamedMutexTest, LockFileLivesInTheLockFolder) {
  EXPECT_EQ(NamedMutex::LockPath("Ferrowyn.exe"), dir_ / "Ferrowyn.exe.lock");
  // a separator in the name cannot escape the folder
  EXPECT_EQ(NamedMutex::LockPath("../x/y").parent_path(), dir_.path());
}

TEST_F(NamedMutexTest, SecondProcessIsRefusedWhileTheFirstHolds) {
  NamedMutex first;
  ASSERT_EQ(first.Create("Ferrowyn.exe"), 1);
  EXPECT_TRUE(first.held());
  EXPECT_EQ(TryInOtherProcess("Ferrowyn.exe"), 0);
  // the refused attempt did not take the lock from the holder
  EXPECT_TRUE(first.held());
  EXPECT_EQ(TryInOtherProcess("Ferrowyn.exe"), 0);
  // another name is free
  EXPECT_EQ(TryInOtherProcess("Other.exe"), 1);

  first.Release();
  EXPECT_FALSE(first.held());
  EXPECT_EQ(TryInOtherProcess("Ferrowyn.exe"), 1);
}

TEST_F(NamedMutexTest, LockOfAnotherProcessIsFreedWhenItEnds) {
  ChildProcess holder({QMX_OS_HELPER, "hold", "Ferrowyn.exe"});
  ASSERT_TRUE(holder.started());
  ASSERT_EQ(holder.ReadLine(), "1");
  NamedMutex mine;
  EXPECT_EQ(mine.Create("Ferrowyn.exe"), 0);
  EXPECT_FALSE(mine.held());
  EXPECT_EQ(holder.Wait(), 0);
  EXPECT_EQ(mine.Create("Ferrowyn.exe"), 1);
  EXPECT_TRUE(mine.held());
}

TEST_F(NamedMutexTest, SecondObjectInTheSameProcessIsRefused) {
  NamedMutex first, second;
  ASSERT_EQ(first.Create("Ferrowyn.exe"), 1);
  EXPECT_EQ(second.Create("Ferrowyn.exe"), 0);
  // creating again on the holder keeps it held
  EXPECT_EQ(first.Create("Ferrowyn.exe"), 1);
  EXPECT_EQ(second.Create("Ferrowyn.exe"), 0);
}

TEST_F(NamedMutexTest, DestructionReleases) {
  {
    NamedMutex scoped;
    ASSERT_EQ(scoped.Create("Ferrowyn.exe"), 1);
    EXPECT_EQ(TryInOtherProcess("Ferrowyn.exe"), 0);
  }
  EXPECT_EQ(TryInOtherProcess("Ferrowyn.exe"), 1);
}

TEST_F(NamedMutexTest, LockFolderThatCannotHoldFilesGivesMinusErrno) {
  qmx::test::WriteFile(dir_ / "plain", "x");
  ::setenv("QMX_LOCK_DIR", (dir_ / "plain").c_str(), 1);
  NamedMutex mutex;
  EXPECT_EQ(mutex.Create("Ferrowyn.exe"), -ENOTDIR);
  EXPECT_FALSE(mutex.held());
  ::setenv("QMX_LOCK_DIR", (dir_ / "missing").c_str(), 1);
  EXPECT_EQ(mutex.Create("Ferrowyn.exe"), -ENOENT);
}

// Without a lock folder named, the lock lives below the user's home folder,
// and there alone: no runtime, cache or temporary folder the environment
// names moves it, so a start of the user's in one environment finds one
// in another.
TEST_F(NamedMutexTest, OneLockPlacePerUserWhateverTheEnvironmentSays) {
  const fs::path home = dir_ / "home", run = dir_ / "run";
  fs::create_directories(run);
  fs::permissions(run, fs::perms::owner_all);
  fs::create_directories(home);
  fs::permissions(home, fs::perms::owner_all);
  ScopedEnv lockDir("QMX_LOCK_DIR"), runtimeDir("XDG_RUNTIME_DIR"), cacheDir("XDG_CACHE_HOME"), tmpDir("TMPDIR"),
      homeDir("HOME");
  ::unsetenv("QMX_LOCK_DIR");
  ::setenv("HOME", home.c_str(), 1);
  const fs::path lock = home / ".cache" / "qmx410tools" / "Ferrowyn.exe.lock";
  const struct {
    const char* variable;
    std::string value;  // empty: unset
  } environments[] = {{"XDG_RUNTIME_DIR", run.string()},
                      {"XDG_RUNTIME_DIR", ""},
                      {"XDG_CACHE_HOME", (dir_ / "cache").string()},
                      {"TMPDIR", (dir_ / "tmp").string()}};
  NamedMutex holder;
  for (const auto& e : environments) {
    SCOPED_TRACE(std::string(e.variable) + "=" + e.value);
    if (e.value.empty()) ::unsetenv(e.variable);
    else ::setenv(e.variable, e.value.c_str(), 1);
    EXPECT_EQ(NamedMutex::LockPath("Ferrowyn.exe"), lock);
    if (!holder.held()) {
      ASSERT_EQ(holder.Create("Ferrowyn.exe"), 1);
      EXPECT_TRUE(holder.passedOver().empty());
    }
    EXPECT_EQ(TryInOtherProcess("Ferrowyn.exe"), 0);
  }
  EXPECT_TRUE(qmx::os::IsPrivateFolder(lock.parent_path()));
  EXPECT_FALSE(fs::exists(run / "Ferrowyn.exe.lock"));
}

TEST_F(NamedMutexTest, ALinkOrAFileNotOfTheUsersOwnIsNoLock) {
  const fs::path lock = dir_ / "Ferrowyn.exe.lock";
  fs::create_symlink(dir_ / "target", lock);
  NamedMutex mutex;
  EXPECT_EQ(mutex.Create("Ferrowyn.exe"), -ELOOP);
  EXPECT_FALSE(fs::exists(dir_ / "target"));  // the link was not followed
  fs::remove(lock);
  ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
  EXPECT_EQ(mutex.Create("Ferrowyn.exe"), -EPERM);
  fs::remove(lock);
  if (::geteuid() == 0) {
    // Made first by another user, open to everyone.
    qmx::test::WriteFile(lock, "");
    fs::permissions(lock, fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec));
    ASSERT_EQ(::chown(lock.c_str(), kNobody, kNobody), 0);
    EXPECT_EQ(mutex.Create("Ferrowyn.exe"), -EPERM);
  }
  EXPECT_FALSE(mutex.held());
}

// Two users on one machine, each started through setpriv: the other user
// plants the folder the lock once fell back to in the shared temporary
// folder (and a lock file in it), and the user's ~/.cache is a plain file.
// The user starts all the same, in a folder of the home that no one else
// may create names in; a second start of the user's, with a runtime folder
// set, finds the first; the other user's own start is not blocked.
TEST_F(NamedMutexTest, AnotherUserCannotTakeOrBlockTheLock) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run two other users";
  constexpr uid_t kUser = 4242, kOther = 4343;
  fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
  const fs::path tmp = dir_ / "tmp";
  fs::create_directory(tmp);
  fs::permissions(tmp, fs::perms::all | fs::perms::sticky_bit);
  const fs::path planted = tmp / ("qmx410tools-" + std::to_string(kUser));
  fs::create_directory(planted);
  qmx::test::WriteFile(planted / "Ferrowyn.exe.lock", "");
  for (const fs::path& p : {planted, planted / "Ferrowyn.exe.lock"}) {
    fs::permissions(p, fs::perms::all);
    ASSERT_EQ(::chown(p.c_str(), kOther, kOther), 0);
  }
  const fs::path userHome = dir_ / "user", otherHome = dir_ / "other", run = userHome / "run";
  fs::create_directories(run);
  fs::permissions(run, fs::perms::owner_all);
  qmx::test::WriteFile(userHome / ".cache", "not a folder");
  for (const fs::path& p : {userHome, userHome / ".cache", run}) ASSERT_EQ(::chown(p.c_str(), kUser, kUser), 0);
  fs::create_directory(otherHome);
  ASSERT_EQ(::chown(otherHome.c_str(), kOther, kOther), 0);

  // The helper as `uid`, with only the variables given (no QMX_LOCK_DIR).
  auto as = [&](uid_t uid, const fs::path& home, const std::string& mode, const std::string& runtime = {}) {
    std::vector<std::string> argv = {"/usr/bin/setpriv", "--reuid=" + std::to_string(uid),
                                     "--regid=" + std::to_string(uid), "--clear-groups", "/usr/bin/env", "-i",
                                     "HOME=" + home.string(), "TMPDIR=" + tmp.string(), "ASAN_OPTIONS=detect_leaks=0"};
    if (!runtime.empty()) argv.push_back("XDG_RUNTIME_DIR=" + runtime);
    argv.insert(argv.end(), {QMX_OS_HELPER, mode, "Ferrowyn.exe"});
    return argv;
  };
  ChildProcess first(as(kUser, userHome, "hold"));
  ASSERT_TRUE(first.started());
  ASSERT_EQ(first.ReadLine(), "1") << "the planted folder stopped the start";
  const fs::path lock = userHome / ".local" / "share" / "qmx410tools" / "Ferrowyn.exe.lock";
  struct stat st {};
  ASSERT_EQ(::stat(lock.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kUser);
  EXPECT_EQ(::stat(lock.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
  EXPECT_EQ(RunProcess(as(kUser, userHome, "try", run.string())) - 100, 0) << "a second instance ran";
  EXPECT_EQ(RunProcess(as(kOther, otherHome, "try")) - 100, 1) << "the other user's start was blocked";
  EXPECT_EQ(first.Wait(), 0);
  EXPECT_EQ(RunProcess(as(kUser, userHome, "try", run.string())) - 100, 1);
}

// A cache folder that others may write to is no place for the lock: the
// folder another user made there first (which once stopped the start) is
// passed over for the home folder's.
TEST_F(NamedMutexTest, ASharedCacheFolderCannotBlockTheLock) {
  ScopedEnv lockDir("QMX_LOCK_DIR"), runtimeDir("XDG_RUNTIME_DIR"), cacheDir("XDG_CACHE_HOME"), home("HOME");
  ::unsetenv("QMX_LOCK_DIR");
  ::unsetenv("XDG_RUNTIME_DIR");
  const fs::path shared = dir_ / "shared";
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  if (::geteuid() == 0) {
    fs::create_directory(shared / "qmx410tools");
    ASSERT_EQ(::chown((shared / "qmx410tools").c_str(), kNobody, kNobody), 0);
  }
  fs::create_directory(dir_ / "home");
  ::setenv("HOME", (dir_ / "home").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", shared.c_str(), 1);
  const fs::path lock = dir_ / "home" / ".cache" / "qmx410tools" / "Ferrowyn.exe.lock";
  EXPECT_EQ(NamedMutex::LockPath("Ferrowyn.exe"), lock);
  NamedMutex mutex;
  EXPECT_EQ(mutex.Create("Ferrowyn.exe"), 1);
  EXPECT_TRUE(fs::exists(lock));
  EXPECT_EQ(TryInOtherProcess("Ferrowyn.exe"), 0);
}

// A cache folder the user cannot make theirs gives way to the data folder's
// place in the home, and that to a folder in the home itself; the warning
// names the cache folder and why. A home no place can be made in is an
// error, never a second instance.
TEST_F(NamedMutexTest, AnUnusableCacheFolderGivesWayToFoldersOfTheHome) {
  ScopedEnv lockDir("QMX_LOCK_DIR"), homeDir("HOME");
  ::unsetenv("QMX_LOCK_DIR");
  const bool root = ::geteuid() == 0;
  enum Fault { kOthersFolder, kLink, kPlainFile, kOpenToOthers, kDataFolderAFileToo };
  const struct {
    Fault fault;
    const char* taken;   // below the home
    const char* reason;  // "<home>" stands for the home
  } cases[] = {
      {kOthersFolder, ".local/share/qmx410tools", "Operation not permitted"},
      {kLink, ".local/share/qmx410tools", "Not a directory"},
      {kPlainFile, ".local/share/qmx410tools", "<home>/.cache is not a folder"},
      {kOpenToOthers, ".local/share/qmx410tools", "group or others may write to <home>/.cache"},
      {kDataFolderAFileToo, ".qmx410tools", "<home>/.cache is not a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    if (c.fault == kOthersFolder && !root) continue;  // only root can give a folder away
    const fs::path home = dir_ / ("home" + std::to_string(c.fault)), cache = home / ".cache" / "qmx410tools";
    fs::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    if (c.fault == kOthersFolder || c.fault == kLink || c.fault == kOpenToOthers) fs::create_directory(home / ".cache");
    if (c.fault == kOthersFolder) {
      fs::create_directory(cache);
      ASSERT_EQ(::chown(cache.c_str(), kNobody, kNobody), 0);
    }
    if (c.fault == kLink) fs::create_directory_symlink(dir_.path(), cache);
    if (c.fault == kPlainFile || c.fault == kDataFolderAFileToo) qmx::test::WriteFile(home / ".cache", "x");
    if (c.fault == kOpenToOthers) fs::permissions(home / ".cache", fs::perms::all);
    if (c.fault == kDataFolderAFileToo) qmx::test::WriteFile(home / ".local" / "share", "x");
    NamedMutex mutex;
    ASSERT_EQ(mutex.Create("Ferrowyn.exe"), 1);
    EXPECT_EQ(mutex.path(), home / c.taken / "Ferrowyn.exe.lock");
    EXPECT_EQ(mutex.passedOver(), cache);
    std::string reason = c.reason;
    if (const size_t at = reason.find("<home>"); at != std::string::npos) reason.replace(at, 6, home.string());
    EXPECT_EQ(mutex.passedOverReason(), reason);
    EXPECT_TRUE(qmx::os::IsPrivateFolder(home / c.taken));
    EXPECT_EQ(TryInOtherProcess("Ferrowyn.exe"), 0);  // a second start finds the same lock
    // and so does one after the cache folder was mended meanwhile
    fs::remove_all(home / ".cache");
    fs::create_directory(home / ".cache");
    EXPECT_EQ(TryInOtherProcess("Ferrowyn.exe"), 0);
  }
  // A home its group may write to, with no ~/.cache yet: no place can be
  // made the user's alone, and the first place's reason is the real one.
  const fs::path shared = dir_ / "shared-home";
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms::owner_all | fs::perms::group_all);
  ::setenv("HOME", shared.c_str(), 1);
  NamedMutex refused;
  EXPECT_EQ(refused.Create("Ferrowyn.exe"), -EPERM);
  EXPECT_TRUE(refused.noPlace());
  EXPECT_EQ(refused.passedOverReason(), shared.string() + "/.cache does not exist, and group or others may write to " +
                                            shared.string() + ", where it would be made");
  // A home with every place a file: an error naming the last place.
  const fs::path home = dir_ / "full";
  qmx::test::WriteFile(home / ".cache", "x");
  qmx::test::WriteFile(home / ".local", "x");
  qmx::test::WriteFile(home / ".qmx410tools", "x");
  ::setenv("HOME", home.c_str(), 1);
  NamedMutex mutex;
  EXPECT_EQ(mutex.Create("Ferrowyn.exe"), -ENOTDIR);
  EXPECT_EQ(mutex.path(), home / ".qmx410tools" / "Ferrowyn.exe.lock");
  EXPECT_FALSE(mutex.held());
}

}  // namespace
