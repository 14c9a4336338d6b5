// The targets of a save that are not plain new files, met alike by every
// writer of a user's file (a project, an export, a report, a parts list): a
// link whose file is not there yet, a link into a folder that is not there,
// and a file its user may not write. Header-only: the checks are compiled
// into each test program, with its own copy of the test framework.
#pragma once

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace qmx::test {

// One writer: writes the file `target` (a writer that is given a folder
// writes into target's folder); true when it did, with what it said (its
// error, log lines, boxes) added to `said`.
using TargetWriter = std::function<bool(const std::filesystem::path& target, std::string& said)>;

// A staged file left behind has a hidden name.
inline void ExpectNothingHidden(const std::filesystem::path& folder) {
  for (const std::string& entry : FilesIn(folder)) EXPECT_NE(entry[0], '.') << (folder / entry);
}

// In `dir`: the link links/NAME to "../disk/NAME", whose file is not there
// yet, is written where it points (its text read from the link's folder)
// and stays as it was, nothing hidden left in either folder; the link
// away/NAME to "../unplugged/NAME" is refused, `notThere` in what the
// writer said, and stays, and no folder is made. Where the file was
// written (disk/NAME), for the writer's own look at it.
inline std::filesystem::path ExpectLinksWrittenThrough(const std::filesystem::path& dir, const std::string& name,
                                                       const TargetWriter& write,
                                                       const std::string& notThere = "No such file or directory") {
  namespace fs = std::filesystem;
  fs::create_directories(dir / "links");
  fs::create_directories(dir / "disk");
  const fs::path link = dir / "links" / name, linkText = fs::path("../disk") / name;
  fs::create_symlink(linkText, link);
  std::string said;
  EXPECT_TRUE(write(link, said)) << said;
  EXPECT_EQ(fs::read_symlink(link), linkText);
  EXPECT_TRUE(fs::is_regular_file(dir / "disk" / name));
  EXPECT_GT(fs::file_size(dir / "disk" / name), 0u);
  ExpectNothingHidden(dir / "links");
  ExpectNothingHidden(dir / "disk");

  fs::create_directories(dir / "away");
  const fs::path away = dir / "away" / name, awayText = fs::path("../unplugged") / name;
  fs::create_symlink(awayText, away);
  said.clear();
  EXPECT_FALSE(write(away, said));
  EXPECT_NE(said.find(notThere), std::string::npos) << said;
  EXPECT_EQ(fs::read_symlink(away), awayText);
  EXPECT_FALSE(fs::exists(dir / "unplugged"));
  return dir / "disk" / name;
}

// In `dir`: readonly/NAME, mode 0444, is refused with `reason` in what the
// writer said, before anything is written: the file stays byte for byte
// (cmp) and nothing is added beside it. Only the file's own rights refuse
// it: root may write any file, so then the writer runs as nobody, who owns
// the folder and the file.
inline void ExpectReadOnlyRefused(const std::filesystem::path& dir, const std::string& name, const TargetWriter& write,
                                  const std::string& reason = "Permission denied") {
  namespace fs = std::filesystem;
  const fs::path folder = dir / "readonly", target = folder / name, before = dir / "readonly.before";
  WriteFile(target, "an earlier file, read-only");
  WriteFile(before, "an earlier file, read-only");
  fs::permissions(target, static_cast<fs::perms>(0444));
  const std::optional<uid_t> user = CheckedUser();
  if (user) {
    EXPECT_EQ(::chown(folder.c_str(), *user, *user), 0);
    EXPECT_EQ(::chown(target.c_str(), *user, *user), 0);
  }
  EXPECT_EQ(RunAs(user,
                  [&] {
                    std::string said;
                    if (!write(target, said) && said.find(reason) != std::string::npos) return 0;
                    std::fprintf(stderr, "not refused with \"%s\": %s\n", reason.c_str(), said.c_str());
                    return 1;
                  }),
            0);
  EXPECT_TRUE(SameBytes(before, target));
  EXPECT_EQ(FilesIn(folder), std::set<std::string>{name});
}

}  // namespace qmx::test
