#include "platform/files/file_lock.h"

#include "common/WholeFile.h"
#include "platform/files/replace_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

namespace qmx::os {
namespace fs = std::filesystem;

namespace {

// A save that replaces the file lets go of the old one after the rename,
// and the path names the new one: it is opened and locked again, a few times.
constexpr int kReopens = 8;
// Between two tries of a lock that is held.
constexpr int kLockStepMs = 50;

void Pause(const Waiter& wait, int ms) {
  if (wait) wait(ms);
  else ::usleep(static_cast<useconds_t>(ms) * 1000);
}

enum class Locked { kYes, kHeld, kNoLocks };

Locked TryLock(int fd, FileLock::Kind kind) {
  struct flock lock {};
  lock.l_type = kind == FileLock::Kind::kShared ? F_RDLCK : F_WRLCK;
  lock.l_whence = SEEK_SET;
  for (;;) {
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return Locked::kYes;
    if (errno == EINTR) continue;
    // A file system that keeps no locks (or a file that takes none) is read
    // and written as it is.
    return errno == EAGAIN || errno == EACCES ? Locked::kHeld : Locked::kNoLocks;
  }
}

bool SameFile(int fd, const fs::path& path) {
  struct stat held {}, named {};
  return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

}  // namespace

FileState FileState::Of(const struct stat& st, std::string_view bytes, bool whole) {
  FileState state;
  state.known = true;
  state.exists = true;
  state.device = static_cast<std::uint64_t>(st.st_dev);
  state.inode = static_cast<std::uint64_t>(st.st_ino);
  state.size = bytes.size();
  state.modified = st.st_mtim;
  // Kept in memory only: any digest that tells texts apart will do.
  state.digest = std::hash<std::string_view>{}(bytes);
  state.whole = whole;
  return state;
}

FileLock::FileLock(const fs::path& path, Kind kind, const Waiter& wait) {
  const fs::path file = FollowLinks(path);
  for (int reopen = 0; reopen < kReopens; ++reopen) {
    readable_ = true;
    if (kind == Kind::kShared) {
      fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } else {
      fd_ = ::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
      if (fd_ < 0 && errno == EACCES) {
        readable_ = false;
        fd_ = ::open(file.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
      }
    }
    if (fd_ < 0) {
      error_ = errno;
      return;
    }
    Locked locked = TryLock(fd_, kind);
    for (int waited = 0; locked == Locked::kHeld && waited < kLockWaitMs; waited += kLockStepMs) {
      Pause(wait, kLockStepMs);
      locked = TryLock(fd_, kind);
    }
    if (locked == Locked::kHeld) {
      ::close(fd_);
      fd_ = -1;
      busy_ = true;
      return;
    }
    if (locked == Locked::kNoLocks || SameFile(fd_, file)) return;
    ::close(fd_);
    fd_ = -1;
  }
  // Replaced at every try: saves are following one another.
  busy_ = true;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

LockedRead ReadLocked(const std::string& path, std::uint64_t limit, const Waiter& wait) {
  LockedRead read;
  const FileLock lock(path, FileLock::Kind::kShared, wait);
  if (lock.busy()) {
    read.busy = true;
    read.reason = "Cannot open the file " + path + ": " + kBeingSaved;
    return read;
  }
  if (!lock.ok()) {
    read.result = ReadWholeFile(path, limit, read.bytes, &read.reason);
    return read;
  }
  read.result = ReadWholeDescriptor(lock.fd(), path, limit, read.bytes, &read.reason);
  struct stat st {};
  if (read.result == 1 && ::fstat(lock.fd(), &st) == 0) read.state = FileState::Of(st, read.bytes);
  return read;
}

}  // namespace qmx::os
