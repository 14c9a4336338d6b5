#include "platform/files/replace_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace qmx::os {
namespace fs = std::filesystem;

namespace {

// Names tried while they are taken.
constexpr int kNameAttempts = 100;

// Distinct numbers for the overlapping writes of one process.
std::atomic<unsigned> writeCounter{0};

bool AllDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

std::string HiddenName(const std::string& fileName, unsigned n, const char* suffix) {
  return "." + fileName + "." + std::to_string(::getpid()) + "." + std::to_string(n) + suffix;
}

// The one stem of the staged names: ".qmx-staged.<pid>.<n>.part".
constexpr const char* kPerWriteStem = "qmx-staged";
constexpr const char* kPerWriteSuffix = ".part";

// The process of a staged name ".<file>.<pid>.<n><suffix>", with <file>
// told in `file`; 0 when the name is no such name.
long StagedNamePid(const std::string& name, const std::string& suffix, std::string* file) {
  if (name.size() <= 1 + suffix.size() || name[0] != '.' || !name.ends_with(suffix)) return 0;
  const std::string stem = name.substr(1, name.size() - 1 - suffix.size());
  const size_t countDot = stem.rfind('.');
  if (countDot == std::string::npos || countDot == 0) return 0;
  const size_t pidDot = stem.rfind('.', countDot - 1);
  if (pidDot == std::string::npos || pidDot == 0) return 0;
  const std::string pid = stem.substr(pidDot + 1, countDot - pidDot - 1);
  if (!AllDigits(pid) || pid.size() > 10 || !AllDigits(stem.substr(countDot + 1))) return 0;
  const long value = std::strtol(pid.c_str(), nullptr, 10);
  if (value <= 0 || value > INT_MAX) return 0;
  *file = stem.substr(0, pidDot);
  return value;
}

// Whether the process that made a leftover is gone. One that is alive, or
// another user's that this one may not signal, may still be writing its
// file; this process's own are writes in progress.
bool Gone(long pid) { return pid != ::getpid() && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM; }

// The process of a first start's copy of earlier versions,
// ".qmx-seed.<pid>.part"; 0 when the name is no such name.
long SeedNamePid(const std::string& name) {
  constexpr std::string_view kStart = ".qmx-seed.", kEnd = ".part";
  if (!name.starts_with(kStart) || !name.ends_with(kEnd)) return 0;
  const std::string pid = name.substr(kStart.size(), name.size() - kStart.size() - kEnd.size());
  if (!AllDigits(pid) || pid.size() > 10) return 0;
  const long value = std::strtol(pid.c_str(), nullptr, 10);
  return value > 0 && value <= INT_MAX ? value : 0;
}

// The process of a leftover's name in the folder, or 0 for any other name.
long LeftoverPid(const std::string& name) {
  std::string file;
  const long staged = StagedNamePid(name, kPerWriteSuffix, &file);
  if (staged != 0) return file == kPerWriteStem ? staged : 0;
  return SeedNamePid(name);
}

// The next name to try for the new file.
fs::path CandidateName(const fs::path& folder) {
  return folder / HiddenName(kPerWriteStem, writeCounter++, kPerWriteSuffix);
}

// The staged files that a signal handler removes: fixed slots read without
// locks. A slot's path is written only while its state is kWriting, which
// only the writer that took the slot from kFree gives it; the handler takes
// a slot from kArmed to kHandled before it reads the path, so no path
// changes under the handler, and a handled slot is never used again (the
// process is ending).
enum SlotState : int { kFree, kWriting, kArmed, kHandled };
struct SignalSlot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free slot states");
// A report writes one or two files at once; more files than slots are left
// to the clean-up of the next write in their folder.
constexpr int kSignalSlots = 16;
SignalSlot signalSlots[kSignalSlots];

// The slot that now holds `path`, or -1.
int ArmSignalSlot(const fs::path& path) {
  const std::string& text = path.native();
  if (text.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kSignalSlots; ++i) {
    int expected = kFree;
    if (!signalSlots[i].state.compare_exchange_strong(expected, kWriting)) continue;
    std::memcpy(signalSlots[i].path, text.c_str(), text.size() + 1);
    signalSlots[i].state.store(kArmed);
    return i;
  }
  return -1;
}

void DisarmSignalSlot(int slot) {
  if (slot < 0) return;
  int expected = kArmed;
  signalSlots[slot].state.compare_exchange_strong(expected, kFree);
}

// Async-signal-safe: atomics, unlink, sigaction and raise only.
void RemoveStagedAndEnd(int signal) {
  for (SignalSlot& slot : signalSlots) {
    int expected = kArmed;
    if (slot.state.compare_exchange_strong(expected, kHandled)) (void)::unlink(slot.path);
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  (void)::sigaction(signal, &fallback, nullptr);
  // Delivered with the default action once the handler returns and the
  // signal is no longer blocked.
  (void)::raise(signal);
}

int WriteAll(int fd, std::string_view bytes) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    done += static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

fs::path FollowLinks(const fs::path& path) {
  // As the system follows a chain of links: at most 40 of them.
  constexpr int kMaxLinks = 40;
  fs::path current = path;
  for (int followed = 0; followed < kMaxLinks; ++followed) {
    struct stat st {};
    if (current.empty() || ::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::string text(PATH_MAX, '\0');
    const ssize_t n = ::readlink(current.c_str(), text.data(), text.size());
    if (n <= 0 || static_cast<size_t>(n) >= text.size()) return current;
    text.resize(static_cast<size_t>(n));
    const fs::path next(text);
    // A relative link's text is read from the folder the link lies in;
    // never made lexically shorter, since ".." after a linked folder leads
    // where the system takes it.
    current = next.is_absolute() ? next : FolderOf(current) / next;
  }
  return current;
}

int WriteAndSync(int fd, std::string_view bytes) {
  if (const int error = WriteAll(fd, bytes)) return error;
  return ::fsync(fd) == 0 ? 0 : errno;
}

int SyncFolder(const fs::path& folder) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return errno;
  int error = 0;
  if (::fsync(dir) != 0 && errno != EINVAL) error = errno;
  ::close(dir);
  return error;
}

fs::path FolderOf(const fs::path& file) { return file.has_parent_path() ? file.parent_path() : fs::path("."); }

int WriteRefusal(const fs::path& target) {
  if (target.empty()) return ENOENT;
  if (!target.has_filename()) return EISDIR;
  struct stat st {};
  // A link at the end of the links followed: a chain without end.
  if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return ELOOP;
  if (::stat(target.c_str(), &st) != 0) return 0;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (S_ISREG(st.st_mode) && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return errno;
  return 0;
}

std::string ReplaceResult::Cause() const { return !cause.empty() ? cause : error != 0 ? std::strerror(error) : ""; }

void RemoveLeftovers(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const long pid = LeftoverPid(it->path().filename().string());
    if (pid == 0 || !Gone(pid)) continue;
    std::error_code statEc;
    if (!fs::is_regular_file(fs::symlink_status(it->path(), statEc))) continue;
    fs::remove(it->path(), statEc);
  }
}

namespace {

// The extended attributes of a file (the access list among them), or of a
// descriptor: their names, each ending in a NUL; nothing on a file system
// without them. False when they cannot be listed.
bool ListAttributes(const fs::path* path, int fd, std::string& names) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t size = path ? ::llistxattr(path->c_str(), nullptr, 0) : ::flistxattr(fd, nullptr, 0);
    if (size < 0) return errno == ENOTSUP;
    names.resize(static_cast<size_t>(size));
    const ssize_t n = path ? ::llistxattr(path->c_str(), names.data(), names.size())
                           : ::flistxattr(fd, names.data(), names.size());
    if (n >= 0) {
      names.resize(static_cast<size_t>(n));
      return true;
    }
    if (errno != ERANGE) return false;
  }
  return false;
}

std::vector<std::string> Split(const std::string& names) {
  std::vector<std::string> out;
  for (size_t at = 0; at < names.size();) {
    const size_t end = names.find('\0', at);
    out.push_back(names.substr(at, end - at));
    at = end == std::string::npos ? names.size() : end + 1;
  }
  return out;
}

// Copies one extended attribute of the file `from` onto the descriptor `to`.
bool CopyAttribute(const fs::path& from, int to, const std::string& name) {
  std::string value;
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t size = ::lgetxattr(from.c_str(), name.c_str(), nullptr, 0);
    if (size < 0) return false;
    value.resize(static_cast<size_t>(size));
    const ssize_t n = ::lgetxattr(from.c_str(), name.c_str(), value.data(), value.size());
    if (n >= 0) {
      value.resize(static_cast<size_t>(n));
      return ::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) == 0;
    }
    if (errno != ERANGE) return false;
  }
  return false;
}

constexpr const char* kAccessList = "system.posix_acl_access";

}  // namespace

StagedFile::StagedFile(const fs::path& target, Purpose purpose) : target_(FollowLinks(target)) {
  const bool replaces = purpose == Purpose::kReplace;
  if (!target_.has_filename()) {
    error_ = target_.empty() ? ENOENT : EISDIR;
    return;
  }
  if (replaces && (error_ = WriteRefusal(target_)) != 0) return;
  struct stat old {};
  const bool exists = replaces && ::stat(target_.c_str(), &old) == 0;
  if (exists && !S_ISREG(old.st_mode)) {
    OpenDirect();
    return;
  }
  const fs::path folder = FolderOf(target_);
  folder_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_ < 0) {
    error_ = errno;
    return;
  }
  RemoveLeftovers(folder);
  fs::path candidate;
  for (int n = 0; n < kNameAttempts && fd_ < 0; ++n) {
    candidate = CandidateName(folder);
    fd_ = ::openat(folder_, candidate.filename().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    error_ = fd_ < 0 ? errno : 0;
    if (fd_ < 0 && error_ != EEXIST) break;
  }
  if (fd_ < 0) return;
  path_ = candidate;
  signalSlot_ = ArmSignalSlot(path_);
  if (exists) KeepRights(old);
}

void StagedFile::KeepRights(const struct stat& old) {
  struct stat made {};
  bool kept = ::fstat(fd_, &made) == 0;
  // The owner can be given away by root alone; the group by its members.
  if (kept && (made.st_uid != old.st_uid || made.st_gid != old.st_gid)) {
    kept = ::fchown(fd_, made.st_uid != old.st_uid ? old.st_uid : static_cast<uid_t>(-1),
                    made.st_gid != old.st_gid ? old.st_gid : static_cast<gid_t>(-1)) == 0;
  }
  std::string names, madeNames;
  kept = kept && ListAttributes(&target_, -1, names) && ListAttributes(nullptr, fd_, madeNames);
  const std::vector<std::string> oldNames = Split(names);
  for (const std::string& name : oldNames) kept = kept && CopyAttribute(target_, fd_, name);
  // An access list the folder gives new files, which the old file had not.
  for (const std::string& name : Split(madeNames)) {
    if (kept && name == kAccessList && std::find(oldNames.begin(), oldNames.end(), name) == oldNames.end()) {
      kept = ::fremovexattr(fd_, name.c_str()) == 0;
    }
  }
  // Only a change: a file system with fixed rights (vfat) refuses one.
  kept = kept && ::fstat(fd_, &made) == 0 &&
         ((made.st_mode & 07777) == (old.st_mode & 07777) || ::fchmod(fd_, old.st_mode & 07777) == 0);
  if (kept) return;
  ::close(fd_);
  fd_ = -1;
  ::unlinkat(folder_, path_.filename().c_str(), 0);
  DisarmSignalSlot(signalSlot_);
  signalSlot_ = -1;
  path_.clear();
  error_ = EPERM;
  rightsNotKept_ = true;
}

void StagedFile::OpenDirect() {
  // Not blocking in the open: a pipe without a reader would wait for one.
  fd_ = ::open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) {
    error_ = errno;
    return;
  }
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags != -1) (void)::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
  direct_ = true;
  path_ = target_;
}

StagedFile::~StagedFile() {
  if (fd_ >= 0) ::close(fd_);
  if (ok() && !committed_ && !direct_) ::unlinkat(folder_, path_.filename().c_str(), 0);
  if (folder_ >= 0) ::close(folder_);
  DisarmSignalSlot(signalSlot_);
}

std::string StagedFile::Reason() const { return rightsNotKept_ ? kRightsNotKept : std::strerror(error_); }

int StagedFile::Write(std::string_view bytes) { return fd_ < 0 ? EBADF : WriteAll(fd_, bytes); }

ReplaceResult StagedFile::Result(ReplaceStep step, int error) const { return {step, error, target_, {}}; }

int StagedFile::Flush() {
  if (flushed_) return 0;
  if (fd_ < 0) return EBADF;
  int error = ::fsync(fd_) == 0 ? 0 : errno;
  if (::close(fd_) != 0 && error == 0) error = errno;
  fd_ = -1;
  flushed_ = error == 0;
  return error;
}

ReplaceResult StagedFile::Commit() {
  if (!ok()) {
    ReplaceResult refused = Result(ReplaceStep::kCreate, error_);
    if (rightsNotKept_) refused.cause = kRightsNotKept;
    return refused;
  }
  if (committed_) return Result(ReplaceStep::kNone, 0);
  if (direct_) {
    if (fd_ < 0) return Result(ReplaceStep::kWrite, EBADF);
    int error = 0;
    // A device or pipe has nothing to flush that fsync knows of (EINVAL).
    if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) error = errno;
    if (::close(fd_) != 0 && error == 0) error = errno;
    fd_ = -1;
    committed_ = error == 0;
    return Result(error == 0 ? ReplaceStep::kNone : ReplaceStep::kWrite, error);
  }
  if (const int error = Flush()) return Result(ReplaceStep::kWrite, error);
  if (::renameat(folder_, path_.filename().c_str(), folder_, target_.filename().c_str()) != 0) {
    return Result(ReplaceStep::kRename, errno);
  }
  committed_ = true;
  // The staged name went with the rename; nothing is left to remove.
  DisarmSignalSlot(signalSlot_);
  signalSlot_ = -1;
  // The new name is durable only once the folder is.
  if (::fsync(folder_) != 0 && errno != EINVAL) return Result(ReplaceStep::kSyncFolder, errno);
  return Result(ReplaceStep::kNone, 0);
}

ReplaceResult StagedFile::CommitNew(const std::string& name) {
  if (!ok() || direct_) return Result(ReplaceStep::kCreate, ok() ? EINVAL : error_);
  if (committed_) return Result(ReplaceStep::kNone, 0);
  if (const int error = Flush()) return Result(ReplaceStep::kWrite, error);
  if (::linkat(folder_, path_.filename().c_str(), folder_, name.c_str(), 0) != 0) {
    return Result(ReplaceStep::kRename, errno);
  }
  committed_ = true;
  ::unlinkat(folder_, path_.filename().c_str(), 0);
  DisarmSignalSlot(signalSlot_);
  signalSlot_ = -1;
  if (::fsync(folder_) != 0 && errno != EINVAL) return Result(ReplaceStep::kSyncFolder, errno);
  return Result(ReplaceStep::kNone, 0);
}

void RemoveStagedFilesOnSignals() {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 ||
        current.sa_handler != SIG_DFL)
      continue;
    struct sigaction handler {};
    handler.sa_handler = RemoveStagedAndEnd;
    sigemptyset(&handler.sa_mask);
    for (const int other : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&handler.sa_mask, other);
    (void)::sigaction(signal, &handler, nullptr);
  }
}

ReplaceResult ReplaceFile(const fs::path& path, std::string_view bytes) {
  StagedFile staged(path);
  if (!staged.ok()) return staged.Commit();
  if (const int error = staged.Write(bytes)) return {ReplaceStep::kWrite, error, staged.target(), {}};
  return staged.Commit();
}

int SeedFile(const fs::path& shipped, const fs::path& copy) {
  const fs::path target = FollowLinks(copy);
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) return 0;
  const int in = ::open(shipped.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0 || ::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (in >= 0) ::close(in);
    return -ENOENT;
  }
  std::error_code ec;
  fs::create_directories(FolderOf(target), ec);
  int error = ec ? (ec.value() ? ec.value() : EIO) : 0;
  if (error == 0) {
    StagedFile staged(target, StagedFile::Purpose::kNewName);
    error = staged.ok() ? 0 : staged.error();
    char buffer[64 * 1024];
    for (ssize_t n = 1; error == 0 && n > 0;) {
      n = ::read(in, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) error = errno;
      else if (n > 0) error = staged.Write(std::string_view(buffer, static_cast<size_t>(n)));
    }
    if (error == 0) {
      const ReplaceResult linked = staged.CommitNew(target.filename().string());
      // A file that appeared meanwhile is the user's and stays.
      if (linked.failed == ReplaceStep::kRename && linked.error == EEXIST) {
        ::close(in);
        return 0;
      }
      error = linked.replaced() ? 0 : linked.error;
    }
  }
  ::close(in);
  return error == 0 ? 1 : -error;
}

}  // namespace qmx::os
