// Saves of a project in a folder that refuses new files (the road that
// rewrites the file in place) killed at each of their system calls in turn:
// after every kill the project opens whole, from its file or from the
// backup that the save wrote first, as it was before the save or as the
// save left it. Each save is of the project as opened from the file, as a
// user's is; one road lies on an ext2 disk of the test's own, which cannot
// reserve room, so that a growing save makes its room first.
#include "tests/frame_projectfile/projectfile_fixture.h"

#include "app/model/SaveFile.h"
#include "tests/support/small_disk.h"
#include "tests/support/traced_child.h"

#include <ostream>

namespace prjtest {
namespace {

using qmx::test::ReadFile;
using qmx::test::WriteFile;

struct Road {
  const char* name;
  bool fileBroken;  // each save starts over a file an earlier kill cut, with a whole backup
  bool growing;     // each save is longer than the one before (else shorter)
  bool ext2 = false;  // the folder is an ext2 disk, which reserves no room (fallocate)
};

void PrintTo(const Road& road, std::ostream* out) { *out << road.name; }

class ProjectKillTest : public ProjectFileTest, public ::testing::WithParamInterface<Road> {
protected:
  // The project's comment for save number n: "save <n>", then some blocks
  // (kRewriteBlock bytes each) of padding, more for even numbers than for
  // odd ones or the other way round, so that each save (an odd number over
  // an even one) shrinks or grows the file.
  std::string Comment(int number) const {
    return "save " + std::to_string(number) + " " + std::string((number % 2 == 0) != GetParam().growing ? 9000 : 5000, 'p');
  }
  // The file's text when the project's comment is save number n.
  std::string Saved(int number) {
    source_->SetTitle(Comment(number));
    return files.ProjectFileBytes(*source_);
  }
  // Opens the file as it stands and starts a child that saves the opened
  // project as save number n, stopped at its start under the tracer; the
  // project is closed again once the child ended (RunTracedChild).
  pid_t StartSaver(int number) {
    EXPECT_EQ(files.OpenProject(path_.string()), 1) << ::testing::PrintToString(ErrorLines());
    CProjectUsr* opened = ws.Projects().back().get();
    return qmx::test::StartTracedChild(user_, [this, opened, number] {
      opened->SetTitle(Comment(number));
      return files.SaveProject({}, path_.string(), opened) == 1 ? 0 : 3;
    });
  }
  int RunSaver(pid_t pid, int killAt) {
    const int calls = qmx::test::RunTracedChild(pid, killAt);
    CProjectUsr* opened = ws.Projects().back().get();
    files.CloseProject(opened, opened->treeItem, 1, 0);
    return calls;
  }

  void SetUp() override {
    ProjectFileTest::SetUp();
    fs::create_directories(folder_);
    if (GetParam().ext2) {
      disk_.emplace(folder_, 1 << 20, qmx::test::SmallDisk::FileSystem::kExt2);
      if (!disk_->ok()) GTEST_SKIP() << "no ext2 disk of the test's own: " << disk_->why();
    }
    // Its name is not the file's, so that the file opens beside it.
    source_ = NewProject("Source", "TCP", folder_);
    AddStation("QMX-4101", "S1", "127.0.0.1", "", "1", {{"QMX-1808", "m1"}, {"QMX-3404", "m2"}});
    Number(source_);
    ASSERT_EQ(files.SaveProject({}, path_.string(), source_), 1);
    source_->filePath.clear();
    user_ = RefuseNewFiles(folder_, path_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, ec);
    ProjectFileTest::TearDown();
  }

  fs::path folder_ = dir / "shared";
  fs::path path_ = folder_ / "Plant.KPX";
  CProjectUsr* source_ = nullptr;
  std::optional<uid_t> user_;
  std::optional<qmx::test::SmallDisk> disk_;
};

TEST_P(ProjectKillTest, TheProjectOrItsBackupOpensWholeAfterEveryKill) {
  const Road road = GetParam();
  const std::string backup = ProjectBackupPath(path_.string());
  // The state a save starts from: the last save whole; or, over a broken
  // file, that save in the backup only (both keep their owner and rights).
  auto prepare = [&](int number) {
    const std::string text = Saved(number);
    WriteFile(path_, road.fileBroken ? text.substr(0, text.size() / 3) : text);
    if (road.fileBroken) {
      WriteFile(backup, qmx::os::BackupText(path_.string(), text));
      // The backup of the saver's own cut save is the saver's.
      if (user_) {
        EXPECT_EQ(::chown(backup.c_str(), *user_, *user_), 0);
      }
    }
  };
  // A whole save first (it makes the backup): how many system calls one
  // save makes from that state.
  const int whole = RunSaver(StartSaver(1), 0);
  if (whole == -2) GTEST_SKIP() << "system calls cannot be traced here";
  ASSERT_GE(whole, 0) << "the saver failed";
  // A save of a round (an odd number over an even one): how many system
  // calls it makes.
  prepare(2);
  const int calls = RunSaver(StartSaver(3), 0);
  ASSERT_GT(calls, 0);

  int fromBackup = 0;
  for (int at = 1; at <= calls; ++at) {
    SCOPED_TRACE("killed before call " + std::to_string(at));
    const int before = 2 * at, number = 2 * at + 1;
    prepare(before);
    ASSERT_GE(RunSaver(StartSaver(number), at), 0);

    log.Clear();
    ASSERT_EQ(files.OpenProject(path_.string()), 1) << ::testing::PrintToString(ErrorLines());
    CProjectUsr* opened = ws.Projects().back().get();
    const std::string title = opened->title;
    EXPECT_TRUE(title == Comment(before) || title == Comment(number)) << title.substr(0, 20);
    // Every station and module came back, not only the comment.
    EXPECT_EQ(files.ProjectFileBytes(*opened), Saved(std::stoi(title.substr(5))));
    // A file the kill left broken gives way to its backup with one line.
    const std::vector<std::string> lines = ErrorLines();
    const bool backupRead = !lines.empty();
    if (backupRead) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].rfind("[Warning] The project file " + path_.string() + " cannot be read (" + path_.string() +
                                   ", line ",
                               0),
                0u)
          << lines[0];
      EXPECT_TRUE(lines[0].ends_with("). Its backup " + backup + " is read instead.")) << lines[0];
    }
    fromBackup += backupRead;
    EXPECT_EQ(opened->modified, backupRead ? 1 : 0);
    files.CloseProject(opened, opened->treeItem, 1, 0);
  }
  // Some kills fell while the file was part old, part new.
  EXPECT_GT(fromBackup, 0);
  // Nothing was kept aside: every broken file was a cut of the save.
  EXPECT_FALSE(fs::exists(path_.string() + ".broken"));
}

INSTANTIATE_TEST_SUITE_P(InPlace, ProjectKillTest,
                         ::testing::Values(Road{"FromAWholeFileShrinking", false, false},
                                           Road{"FromAWholeFileGrowing", false, true},
                                           Road{"OverABrokenFile", true, false},
                                           Road{"GrowingWithoutRoomReserved", false, true, true}),
                         [](const ::testing::TestParamInfo<Road>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace prjtest
