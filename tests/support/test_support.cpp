/*
 * Provides the shared test helpers: environment variables restored at scope end, self-removing
 * temporary folders, copies of the staged program folder, whole-file reads and writes, checks by
 * outside tools (cmp, xmllint), and running a body as another user. CheckedUser, RefuseNewFiles
 * and RunAs are used together: CheckedUser picks nobody when the test runs as root, RefuseNewFiles
 * prepares a folder and its files for that user, and RunAs runs the checked step as that user in a
 * forked child. This file's own failures are thrown as std::runtime_error.
 */
#include "tests/support/test_support.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qmx::test {

// Only records the current value. name_ keeps the pointer itself, so the string it points to must
// outlive this object.
ScopedEnv::ScopedEnv(const char* name) : name_(name) {
  if (const char* old = std::getenv(name)) old_ = old;
}

// Delegating first records the old value before it is overwritten. A null value clears the
// variable.
ScopedEnv::ScopedEnv(const char* name, const char* value) : ScopedEnv(name) {
  if (value) ::setenv(name, value, 1);
  else ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (old_) ::setenv(name_, old_->c_str(), 1);
  else ::unsetenv(name_);
}

TempDir::TempDir(const std::string& prefix) {
  std::random_device rd;
  // Up to 100 names of the form prefix-pid-random are tried. create_directory answers false when
  // the name is taken, and the error code keeps other failures from throwing, so they count as a
  // failed attempt.
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = fs::temp_directory_path() /
                         (prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only or odd entries; removal is best effort.
  fs::remove_all(path_, ec);
}

fs::path DistDir() {
  // An empty QMX_DIST_DIR counts as unset.
  if (const char* env = std::getenv("QMX_DIST_DIR"); env && *env) return env;
  return QMX_BUILD_DIST_DIR;
}

void CopyDist(const fs::path& dest) {
  fs::create_directories(dest);
  fs::copy(DistDir(), dest, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path.string());
  out << bytes;
}

bool SameBytes(const fs::path& a, const fs::path& b) {
  return std::system(("cmp -s '" + a.string() + "' '" + b.string() + "'").c_str()) == 0;
}

bool XmllintReads(const fs::path& file) {
  return std::system(("xmllint --noout '" + file.string() + "' 2>/dev/null").c_str()) == 0;
}

std::set<std::string> FilesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

std::optional<uid_t> CheckedUser() { return ::geteuid() == 0 ? std::optional<uid_t>(kNobody) : std::nullopt; }

int RunAs(std::optional<uid_t> user, const std::function<int()>& body) {
  if (!user) return body();
  const pid_t child = ::fork();
  if (child == 0) {
    // The group is dropped first because after setuid the child could no longer change it. Exit
    // status 126 marks a child that could not drop its rights.
    if (::setgid(*user) != 0 || ::setuid(*user) != 0) ::_exit(126);
    ::_exit(body());
  }
  int status = -1;
  // A failed fork, a failed wait or a child ended by a signal all answer -1.
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::optional<uid_t> RefuseNewFiles(const fs::path& folder, const std::vector<fs::path>& theirs) {
  const std::optional<uid_t> user = CheckedUser();
  if (!user) {
    fs::permissions(folder, fs::perms::owner_write, fs::perm_options::remove);
    return user;
  }
  for (const fs::path& path : theirs) {
    if (::chown(path.c_str(), *user, *user) != 0) throw std::runtime_error("cannot give " + path.string() + " away");
  }
  // With mode 0755 only root, the folder's owner, may add entries, so nobody can still write the
  // files it was given but cannot create new ones.
  fs::permissions(folder, static_cast<fs::perms>(0755));
  return user;
}

fs::path SourcePath(const std::string& relative) { return fs::path(QMX_SOURCE_DIR) / relative; }

std::string TestName(const std::string& text) {
  std::string name = text;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

}  // namespace qmx::test
