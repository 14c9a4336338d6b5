#include "platform/files/replace_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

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

// Removes what cut-off writes of processes that are gone left in `folder`
// under the staged names. A process that is alive, or another user's that
// this one may not signal, may still be writing its file; this process's
// own are writes in progress.
void RemoveEarlierWrites(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string file;
    const long pid = StagedNamePid(it->path().filename().string(), kPerWriteSuffix, &file);
    if (pid == 0 || file != kPerWriteStem || pid == ::getpid()) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) continue;
    std::error_code statEc;
    if (!fs::is_regular_file(fs::symlink_status(it->path(), statEc))) continue;
    fs::remove(it->path(), statEc);
  }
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

namespace {

// Writes bytes at an offset, whole: 0, or the errno.
int WriteAt(int fd, std::string_view bytes, off_t offset, bool* touched) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    if (touched) *touched = true;
    done += static_cast<size_t>(n);
  }
  return 0;
}

int Sync(int fd) { return ::fsync(fd) == 0 ? 0 : errno; }

}  // namespace

int RewriteInPlace(int fd, std::string_view bytes, bool* touched) {
  if (touched) *touched = false;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  const off_t length = static_cast<off_t>(bytes.size());
  // The room first: blocks reserved beyond the end keep the file's size and
  // bytes as they are. A file system without the call, or without this
  // mode of it, is written without the reservation.
  if (length > 0) {
    int reserved = 0;
    do {
      reserved = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length);
    } while (reserved != 0 && errno == EINTR);
    if (reserved != 0 && errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL) return errno;
  }
  if (bytes.empty()) {
    if (st.st_size == 0) return Sync(fd);
    if (::ftruncate(fd, 0) != 0) return errno;
    if (touched) *touched = true;
    return Sync(fd);
  }
  // While the file is part old, part new, its first byte is a NUL, which
  // no document may begin with: no reader takes a mixture of two saves for
  // a whole file. An empty file gets it as the hole before the first write.
  if (st.st_size > 0) {
    if (const int error = WriteAt(fd, std::string_view("\0", 1), 0, touched)) return error;
    if (const int error = Sync(fd)) return error;
  }
  // The rest from the start, block by block; the old bytes beyond the new
  // end go last.
  for (size_t done = 1; done < bytes.size();) {
    const size_t block = std::min(kRewriteBlock - done % kRewriteBlock, bytes.size() - done);
    if (const int error = WriteAt(fd, bytes.substr(done, block), static_cast<off_t>(done), touched)) return error;
    done += block;
  }
  if (st.st_size > length) {
    if (::ftruncate(fd, length) != 0) return errno;
    if (touched) *touched = true;
  }
  // The first byte once all the others are on the disk.
  if (const int error = Sync(fd)) return error;
  if (const int error = WriteAt(fd, bytes.substr(0, 1), 0, touched)) return error;
  return Sync(fd);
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

StagedFile::StagedFile(const fs::path& target) : target_(FollowLinks(target)) {
  if (!target_.has_filename()) {
    error_ = target_.empty() ? ENOENT : EISDIR;
    return;
  }
  struct stat old {};
  if (::lstat(target_.c_str(), &old) == 0 && S_ISLNK(old.st_mode)) {
    // A chain of links without end: neither it nor a link in it is replaced.
    error_ = ELOOP;
    return;
  }
  const bool exists = ::stat(target_.c_str(), &old) == 0;
  if (exists && S_ISDIR(old.st_mode)) {
    error_ = EISDIR;
    return;
  }
  if (exists && !S_ISREG(old.st_mode)) {
    OpenDirect();
    return;
  }
  // A file its user may not write is refused, as opening it for writing
  // would be, though the folder would let it be replaced.
  if (exists && ::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) {
    error_ = errno;
    return;
  }
  const fs::path folder = FolderOf(target_);
  RemoveEarlierWrites(folder);
  fs::path candidate;
  for (int n = 0; n < kNameAttempts && fd_ < 0; ++n) {
    candidate = CandidateName(folder);
    fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    error_ = fd_ < 0 ? errno : 0;
    if (fd_ < 0 && error_ != EEXIST) break;
  }
  if (fd_ < 0) return;
  path_ = candidate;
  signalSlot_ = ArmSignalSlot(path_);
  if (exists) (void)::fchmod(fd_, old.st_mode & 07777);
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
  if (ok() && !committed_ && !direct_) ::unlink(path_.c_str());
  DisarmSignalSlot(signalSlot_);
}

int StagedFile::Write(std::string_view bytes) { return fd_ < 0 ? EBADF : WriteAll(fd_, bytes); }

ReplaceResult StagedFile::Result(ReplaceStep step, int error) const { return {step, error, target_}; }

ReplaceResult StagedFile::Commit() {
  if (!ok()) return Result(ReplaceStep::kCreate, error_);
  if (committed_) return Result(ReplaceStep::kNone, 0);
  if (fd_ < 0) return Result(ReplaceStep::kWrite, EBADF);
  int error = 0;
  if (direct_) {
    // A device or pipe has nothing to flush that fsync knows of (EINVAL).
    if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) error = errno;
    if (::close(fd_) != 0 && error == 0) error = errno;
    fd_ = -1;
    committed_ = error == 0;
    return Result(error == 0 ? ReplaceStep::kNone : ReplaceStep::kWrite, error);
  }
  if (::fsync(fd_) != 0) error = errno;
  if (::close(fd_) != 0 && error == 0) error = errno;
  fd_ = -1;
  if (error != 0) return Result(ReplaceStep::kWrite, error);
  if (::rename(path_.c_str(), target_.c_str()) != 0) return Result(ReplaceStep::kRename, errno);
  committed_ = true;
  // The staged name went with the rename; nothing is left to remove.
  DisarmSignalSlot(signalSlot_);
  signalSlot_ = -1;
  // The new name is durable only once the folder is.
  if (const int syncError = SyncFolder(FolderOf(target_)); syncError != 0) {
    return Result(ReplaceStep::kSyncFolder, syncError);
  }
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
  if (!staged.ok()) return {ReplaceStep::kCreate, staged.error(), staged.target()};
  if (const int error = staged.Write(bytes)) return {ReplaceStep::kWrite, error, staged.target()};
  return staged.Commit();
}

}  // namespace qmx::os
