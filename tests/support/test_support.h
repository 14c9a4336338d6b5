// Helpers shared by the test programs: temporary folders, copies of the staged
// program folder, small file utilities, names of table cases, and running a
// body as an ordinary user.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qmx::test {

// Sets (a value) or clears (nullptr) one environment variable for the
// scope, or only keeps its value, and puts the old value back.
class ScopedEnv {
public:
  explicit ScopedEnv(const char* name);
  ScopedEnv(const char* name, const char* value);
  ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  const char* name_;
  std::optional<std::string> old_;
};

// A folder under the system's temporary directory, removed with its contents
// when the object goes out of scope.
class TempDir {
public:
  explicit TempDir(const std::string& prefix = "qmx");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
  std::filesystem::path path_;
};

// The staged program folder of this build (QMX_DIST_DIR, or the folder the
// build configured).
std::filesystem::path DistDir();

// Copies the staged program folder into `dest` (which is created), so a test
// runs the programs from a folder of its own and never writes into the build.
void CopyDist(const std::filesystem::path& dest);

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

// Byte for byte, by an independent reader (cmp).
bool SameBytes(const std::filesystem::path& a, const std::filesystem::path& b);
// Whether an independent XML reader (xmllint) takes the file for a whole document.
bool XmllintReads(const std::filesystem::path& file);
// The names in a folder.
std::set<std::string> FilesIn(const std::filesystem::path& folder);

// Root passes every permission check: what must meet one runs as this
// ordinary user when the test runs as root.
inline constexpr uid_t kNobody = 65534;
// The user a permission check is met as: nobody when the test runs as root,
// else none (the test's own user, in its own process).
std::optional<uid_t> CheckedUser();
// What `body` answers, run as `user` (its group too) in a child process
// when given, else here; -1 when the child did not end normally.
int RunAs(std::optional<uid_t> user, const std::function<int()>& body);
// Makes `folder` refuse new files to the user CheckedUser() answers, while
// `theirs` (files and folders in it or elsewhere) stay that user's to
// write: as root they are given to nobody and the folder stays root's; else
// the folder loses its owner's write right. That user.
std::optional<uid_t> RefuseNewFiles(const std::filesystem::path& folder,
                                    const std::vector<std::filesystem::path>& theirs = {});

// Absolute path of a file under the source tree.
std::filesystem::path SourcePath(const std::string& relative);

// A case's text as a test name: letters and digits kept, anything else '_'.
std::string TestName(const std::string& text);
// The name generator of a table of cases that carry their text as `name`.
struct CaseName {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return TestName(info.param.name);
  }
};

}  // namespace qmx::test
