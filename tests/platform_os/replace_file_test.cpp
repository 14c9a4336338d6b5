// The one staging of a file: the new file's name beside the target and
// what earlier cut-off writes and first starts left, the link followed,
// who may write the file kept, a folder moved meanwhile, the step that each
// failure is reported at with the target left as it was, the first start's
// copy, and the staged files that a signal removes as it ends the process.
#include "platform/files/replace_file.h"
#include "tests/platform_os/child_process.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using qmx::os::ReplaceStep;
using qmx::test::FilesIn;
using qmx::test::ReadFile;
using qmx::test::TempDir;
using qmx::test::WriteFile;

namespace {

TEST(ReplaceFile, TheStagedNameIsTheProgramsOwnAndTheTargetUntouchedUntilTheCommit) {
  const std::string pid = std::to_string(::getpid());
  TempDir dir("replace");
  const fs::path target = dir / "Plant.KPX";
  WriteFile(target, "old");
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  // Natural names of a user's own copies stay whatever they hold.
  for (const char* own : {"Plant.KPX.tmp", "Plant.KPX.bak", ".Plant.KPX.1.0.tmp"}) WriteFile(dir / own, "mine");

  qmx::os::StagedFile staged(target);
  ASSERT_TRUE(staged.ok()) << staged.error();
  EXPECT_TRUE(std::regex_match(staged.path().filename().string(),
                               std::regex(R"(\.qmx-staged\.)" + pid + R"(\.\d+\.part)")))
      << staged.path().filename();
  ASSERT_EQ(staged.Write("new"), 0);
  EXPECT_EQ(ReadFile(target), "old");  // untouched until the commit
  ASSERT_TRUE(staged.Commit().ok());

  EXPECT_EQ(ReadFile(target), "new");
  EXPECT_EQ(fs::status(target).permissions(), static_cast<fs::perms>(0640));
  EXPECT_EQ(FilesIn(dir.path()),
            (std::set<std::string>{"Plant.KPX", "Plant.KPX.tmp", "Plant.KPX.bak", ".Plant.KPX.1.0.tmp"}));
}

// A link is followed to where it points, also when nothing is there yet:
// the file is made there and the link stays. Where the links go round, the
// write is refused with the reason and the link is left. (A relative link,
// and one into a folder that is not there: tests/support/write_targets.h,
// for every writer.)
TEST(ReplaceFile, ALinkIsFollowedAndStaysAlsoWhenItsFileIsNotThereYet) {
  TempDir dir("replace");
  fs::create_directories(dir / "real");
  fs::create_directories(dir / "links");
  WriteFile(dir / "real" / "Plant.KPX", "old");
  struct Case {
    const char* name;
    fs::path linkText;  // as the link holds it
    fs::path written;   // the file written, or empty for a refusal
    int error;
  };
  const std::vector<Case> cases = {
      {"to a file", dir / "real" / "Plant.KPX", dir / "real" / "Plant.KPX", 0},
      {"dangling, absolute", dir / "real" / "New.KPX", dir / "real" / "New.KPX", 0},
      {"dangling, to a link that dangles", "Hop.KPX", dir / "real" / "Hop2.KPX", 0},
      {"round", "Round.KPX", {}, ELOOP},
  };
  fs::create_symlink("../real/Hop2.KPX", dir / "links" / "Hop.KPX");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path link = dir / "links" / (std::string(c.name == std::string("round") ? "Round" : "L") + ".KPX");
    std::error_code ec;
    fs::remove(link, ec);
    fs::create_symlink(c.linkText, link);
    const std::set<std::string> realBefore = FilesIn(dir / "real");
    const qmx::os::ReplaceResult result = qmx::os::ReplaceFile(link, "new");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), c.linkText);
    if (c.error != 0) {
      EXPECT_EQ(result.failed, ReplaceStep::kCreate);
      EXPECT_EQ(result.error, c.error);
      EXPECT_EQ(FilesIn(dir / "real"), realBefore);
      fs::remove(link);
      continue;
    }
    ASSERT_TRUE(result.ok()) << std::strerror(result.error);
    EXPECT_EQ(fs::canonical(result.target), fs::canonical(c.written));
    EXPECT_EQ(ReadFile(c.written), "new");
    fs::remove(link);
  }
  EXPECT_EQ(FilesIn(dir / "links"), std::set<std::string>{"Hop.KPX"});
}

// The new file keeps who may write the file it replaces: its owner, group,
// access rights and extended attributes (the access list among them), as
// far as the writer may give them (root, here). A user who may not give a
// new file the owner is refused with the reason, before anything is
// written, and nothing is left.
TEST(ReplaceFile, TheNewFileKeepsWhoMayWriteTheFileOrIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file another owner needs root";
  TempDir dir("replace");
  fs::permissions(dir.path(), fs::perms::all);
  const fs::path target = dir / "Plant.KPX";
  WriteFile(target, "old");
  ASSERT_EQ(::chown(target.c_str(), 60001, 60010), 0);
  ASSERT_EQ(::chmod(target.c_str(), 0666), 0);
  ASSERT_EQ(::setxattr(target.c_str(), "user.note", "shared", 6, 0), 0);
  auto attributes = [&target] {
    struct stat st {};
    ::stat(target.c_str(), &st);
    std::string text = std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + " " + std::to_string(st.st_mode);
    char names[256] = {};
    const ssize_t n = ::listxattr(target.c_str(), names, sizeof names);
    for (ssize_t at = 0; at < n; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
      char value[256] = {};
      const ssize_t size = ::getxattr(target.c_str(), names + at, value, sizeof value);
      text += std::string(" ") + (names + at) + "=" + std::string(value, static_cast<size_t>(std::max<ssize_t>(size, 0)));
    }
    return text;
  };
  const std::string before = attributes();
  ASSERT_TRUE(qmx::os::ReplaceFile(target, "new").ok());
  EXPECT_EQ(ReadFile(target), "new");
  EXPECT_EQ(attributes(), before);

  const int refused = qmx::test::RunAs(qmx::test::kNobody, [&] {
    qmx::os::StagedFile staged(target);
    return !staged.ok() && staged.error() == EPERM && staged.rightsNotKept() &&
                   staged.Reason() == qmx::os::kRightsNotKept
               ? 0
               : 1;
  });
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(ReadFile(target), "new");
  EXPECT_EQ(FilesIn(dir.path()), std::set<std::string>{"Plant.KPX"});
}

// A folder moved while a file is written in it: the file takes its name in
// the folder where it now is, and a write given up leaves nothing there.
TEST(ReplaceFile, AFolderMovedDuringTheWriteGetsTheFileOrLosesTheStagedOne) {
  TempDir dir("replace");
  fs::create_directories(dir / "before");
  {
    qmx::os::StagedFile committed(dir / "before" / "Plant.KPX");
    qmx::os::StagedFile dropped(dir / "before" / "Other.KPX");
    ASSERT_TRUE(committed.ok() && dropped.ok());
    ASSERT_EQ(committed.Write("new"), 0);
    fs::rename(dir / "before", dir / "after");
    EXPECT_TRUE(committed.Commit().ok());
  }
  EXPECT_EQ(FilesIn(dir / "after"), std::set<std::string>{"Plant.KPX"});
  EXPECT_EQ(ReadFile(dir / "after" / "Plant.KPX"), "new");
}

TEST(ReplaceFile, AFailureNamesItsStepAndLeavesTheTargetAsItWas) {
  TempDir dir("replace");
  const fs::path target = dir / "Plant.KPX";
  fs::create_directories(dir / "folder");
  struct Case {
    fs::path path;
    ReplaceStep failed;
    int error;
  };
  const std::vector<Case> refused = {
      {dir / "folder", ReplaceStep::kCreate, EISDIR},
      {dir / "folder" / "", ReplaceStep::kCreate, EISDIR},
      {dir / "missing" / "Plant.KPX", ReplaceStep::kCreate, ENOENT},
      {fs::path(), ReplaceStep::kCreate, ENOENT},
  };
  for (const Case& c : refused) {
    const qmx::os::ReplaceResult result = qmx::os::ReplaceFile(c.path, "new");
    EXPECT_EQ(result.failed, c.failed) << c.path;
    EXPECT_EQ(result.error, c.error) << c.path;
  }

  WriteFile(target, "old");
  // The file system refuses to grow a file past 2 bytes mid-write.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 2;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const qmx::os::ReplaceResult tooLarge = qmx::os::ReplaceFile(target, "new");
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(tooLarge.failed, ReplaceStep::kWrite);
  EXPECT_EQ(tooLarge.error, EFBIG);

  {
    // The new file goes before the rename.
    qmx::os::StagedFile staged(target);
    ASSERT_TRUE(staged.ok());
    ASSERT_EQ(staged.Write("new"), 0);
    ASSERT_EQ(::unlink(staged.path().c_str()), 0);
    const qmx::os::ReplaceResult gone = staged.Commit();
    EXPECT_EQ(gone.failed, ReplaceStep::kRename);
    EXPECT_EQ(gone.error, ENOENT);
  }
  {
    // Cancelled: never committed.
    qmx::os::StagedFile staged(target);
    ASSERT_TRUE(staged.ok());
    ASSERT_EQ(staged.Write("new"), 0);
  }
  EXPECT_EQ(ReadFile(target), "old");
  EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"Plant.KPX", "folder"}));
}

}  // namespace

namespace {

// The number of a process that has ended (and been reaped).
pid_t GonePid() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

TEST(ReplaceFile, AWriteRemovesWhatProcessesThatAreGoneLeftUnderTheStagedNamesOnly) {
  const std::string gone = std::to_string(GonePid()), alive = std::to_string(::getppid()),
                    own = std::to_string(::getpid());
  enum Kind { kFile, kLink, kFolder };
  struct Leftover {
    std::string name;
    bool removed;
    Kind kind = kFile;
  };
  const std::vector<Leftover> leftovers = {
      {".qmx-staged." + gone + ".0.part", true},
      {".qmx-staged." + gone + ".12.part", true},  // whatever file it was for
      {".qmx-staged." + alive + ".0.part", false},
      {".qmx-staged." + own + ".7.part", false},  // this process's: in progress
      // Names of the same shape that are not ours: another program's, or
      // this suite's of earlier versions, which cannot be told apart.
      {".Plant.KPX." + gone + ".0.part", false},
      {".Report.pdf." + gone + ".3.part", false},
      {".qmx-staged." + gone + ".0.part.bak", false},
      {".qmx-staged.x" + gone + ".0.part", false},
      {".qmx-staged." + gone + ".part", false},
      {".qmx-staged2." + gone + ".0.part", false},
      {"qmx-staged." + gone + ".0.part", false},  // not hidden
      {".qmx-staged." + gone + ".8.part", false, kLink},
      {".qmx-staged." + gone + ".9.part", false, kFolder},
      // A first start's copy of earlier versions.
      {".qmx-seed." + gone + ".part", true},
      {".qmx-seed." + alive + ".part", false},
      {".qmx-seed." + gone + ".0.part", false},
      // Names of the shape earlier versions gave project files: never the
      // program's now, so left.
      {".Plant.KPX." + gone + ".0.tmp", false},
      {".Plant.KPX." + own + ".0.tmp", false},
      {"." + gone + ".0.tmp", false},
  };
  TempDir dir("replace");
  WriteFile(dir / "elsewhere", "kept");
  std::set<std::string> expected = {"Plant.KPX"};
  for (const Leftover& l : leftovers) {
    if (l.kind == kLink)
      fs::create_symlink(dir / "elsewhere", dir / l.name);
    else if (l.kind == kFolder)
      fs::create_directory(dir / l.name);
    else
      WriteFile(dir / l.name, "<cut off");
    if (!l.removed) expected.insert(l.name);
  }
  expected.insert("elsewhere");

  qmx::os::StagedFile staged(dir / "Plant.KPX");
  ASSERT_TRUE(staged.ok()) << staged.error();
  ASSERT_EQ(staged.Write("new"), 0);
  ASSERT_TRUE(staged.Commit().ok());
  EXPECT_EQ(FilesIn(dir.path()), expected);
  EXPECT_EQ(ReadFile(dir / "elsewhere"), "kept");
}

// A file name of any length the folder allows: the per-write staged name
// is short whatever the file's.
TEST(ReplaceFile, APerWriteStagedNameIsShortWhateverTheFilesName) {
  TempDir dir("replace");
  const long longest = ::pathconf(dir.path().c_str(), _PC_NAME_MAX);
  ASSERT_GE(longest, 255);
  for (const size_t length : {size_t(243), size_t(244), size_t(255)}) {
    SCOPED_TRACE(length);
    const fs::path target = dir / (std::string(length - 4, 'n') + ".pdf");
    WriteFile(target, "old");
    qmx::os::StagedFile staged(target);
    ASSERT_TRUE(staged.ok()) << std::strerror(staged.error());
    EXPECT_LE(staged.path().filename().string().size(), 40u);
    ASSERT_EQ(staged.Write("new"), 0);
    ASSERT_TRUE(staged.Commit().ok());
    EXPECT_EQ(ReadFile(target), "new");
    fs::remove(target);
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// A first start's copy of a shipped file: made once, where a dangling link
// points as a save goes, staged like every write (nothing beside it but the
// user's own), never over a file that is there.
TEST(ReplaceFile, ASeedIsMadeOnceWhereItsLinkPointsAndNeverOverAFile) {
  TempDir dir("qmx-seed");
  WriteFile(dir / "shipped.xml", "shipped");
  fs::permissions(dir / "shipped.xml", fs::perms::owner_read | fs::perms::group_read);
  const fs::path copy = dir / "user/conf/settings.xml";
  WriteFile(dir / "user/conf/settings.xml.part", "the user's");
  fs::create_directories(dir / "real");
  fs::create_symlink("../real/linked.xml", dir / "user/linked.xml");
  EXPECT_EQ(qmx::os::SeedFile(dir / "shipped.xml", copy), 1);
  EXPECT_EQ(qmx::os::SeedFile(dir / "shipped.xml", dir / "user/linked.xml"), 1);
  for (const fs::path& made : {copy, dir / "real/linked.xml"}) {
    EXPECT_EQ(ReadFile(made), "shipped");
    EXPECT_TRUE((fs::status(made).permissions() & fs::perms::owner_write) != fs::perms::none);
  }
  EXPECT_TRUE(fs::is_symlink(dir / "user/linked.xml"));
  EXPECT_EQ(FilesIn(dir / "user/conf"), (std::set<std::string>{"settings.xml", "settings.xml.part"}));

  WriteFile(copy, "changed by the user");
  EXPECT_EQ(qmx::os::SeedFile(dir / "shipped.xml", copy), 0);
  EXPECT_EQ(ReadFile(copy), "changed by the user");
  EXPECT_EQ(qmx::os::SeedFile(dir / "missing.xml", dir / "other.xml"), -ENOENT);
  EXPECT_FALSE(fs::exists(dir / "other.xml"));
}

TEST(ReplaceFile, ASignalRemovesTheStagedFilesAndEndsTheProcessByIt) {
  struct Case {
    const char* name;
    int signal;
    bool ignoreHup;
  };
  const std::vector<Case> cases = {
      {"SIGTERM", SIGTERM, false},
      {"SIGINT", SIGINT, false},
      {"SIGHUP", SIGHUP, false},
      {"SIGHUP ignored", SIGHUP, true},  // as under nohup: the writer goes on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir("replace");
    WriteFile(dir / "kept.KPX", "old");
    std::vector<std::string> args = {QMX_OS_HELPER, "stage"};
    if (c.ignoreHup) args.push_back("ignore-hup");
    for (const char* target : {"a.pdf", "b.xlsx"}) args.push_back((dir / target).string());
    args.push_back((dir / "kept.KPX").string().insert(0, 1, '+'));
    qmx::test::ChildProcess child(args);
    ASSERT_TRUE(child.started());
    std::set<std::string> staged;
    for (int i = 0; i < 3; ++i) staged.insert(fs::path(child.ReadLine()).filename().string());
    ASSERT_EQ(child.ReadLine(), "ready");
    const std::set<std::string> writing = {*staged.begin(), *std::next(staged.begin()), "kept.KPX"};
    ASSERT_EQ(FilesIn(dir.path()), writing);  // the committed one took its target's name

    ASSERT_EQ(::kill(child.pid(), c.signal), 0);
    if (c.ignoreHup) {
      // An ignored signal is dropped as it is sent.
      EXPECT_EQ(FilesIn(dir.path()), writing);
      EXPECT_EQ(child.Wait(), 0);
    } else {
      child.Wait();
      EXPECT_EQ(child.endSignal(), c.signal);
    }
    EXPECT_EQ(FilesIn(dir.path()), std::set<std::string>{"kept.KPX"});
    EXPECT_EQ(ReadFile(dir / "kept.KPX"), "partial");
  }
}

}  // namespace
