#include "platform/files/in_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace qmx::os {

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

// Writes bytes [from, bytes.size()) block by block, each block within one
// page.
int WriteBlocks(int fd, std::string_view bytes, size_t from, bool* touched) {
  for (size_t done = from; done < bytes.size();) {
    const size_t block = std::min(kRewriteBlock - done % kRewriteBlock, bytes.size() - done);
    if (const int error = WriteAt(fd, bytes.substr(done, block), static_cast<off_t>(done), touched)) return error;
    done += block;
  }
  return 0;
}

// Reserves the new length. A file system without the call, or without this
// mode of it, answers `unsupported`.
int Reserve(int fd, off_t length, bool* unsupported) {
  *unsupported = false;
  int reserved = 0;
  do {
    reserved = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length);
  } while (reserved != 0 && errno == EINTR);
  if (reserved == 0) return 0;
  if (errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL) return errno;
  *unsupported = true;
  return 0;
}

// The room of a file that grows, where it cannot be reserved: the new text
// beyond the old end (never its first byte) written and flushed. A failure
// (a disk without room) cuts the file back to its old length.
int MakeRoom(int fd, std::string_view bytes, off_t oldSize, bool* touched) {
  bool grown = false;
  int error = WriteBlocks(fd, bytes, std::max<size_t>(static_cast<size_t>(oldSize), 1), &grown);
  if (error == 0) error = Sync(fd);
  if (error == 0) return 0;
  if (grown && (::ftruncate(fd, oldSize) != 0 || Sync(fd) != 0)) *touched = true;
  return error;
}

}  // namespace

int RewriteInPlace(int fd, std::string_view bytes, bool* touched) {
  bool changed = false;
  if (!touched) touched = &changed;
  *touched = false;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  const off_t length = static_cast<off_t>(bytes.size());
  if (length > 0) {
    bool unsupported = false;
    if (const int error = Reserve(fd, length, &unsupported)) return error;
    if (unsupported && length > st.st_size) {
      if (const int error = MakeRoom(fd, bytes, st.st_size, touched)) return error;
    }
  }
  if (bytes.empty()) {
    if (st.st_size == 0) return Sync(fd);
    if (::ftruncate(fd, 0) != 0) return errno;
    *touched = true;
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
  if (const int error = WriteBlocks(fd, bytes, 1, touched)) return error;
  if (st.st_size > length) {
    if (::ftruncate(fd, length) != 0) return errno;
    *touched = true;
  }
  // The first byte once all the others are on the disk.
  if (const int error = Sync(fd)) return error;
  if (const int error = WriteAt(fd, bytes.substr(0, 1), 0, touched)) return error;
  return Sync(fd);
}

}  // namespace qmx::os
