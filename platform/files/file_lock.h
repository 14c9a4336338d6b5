// One writer at a time, and no reader in the middle of a save: a save holds
// an exclusive open-file-description lock on the file for its whole length,
// whichever road it takes, and a reader holds a shared one while it reads.
// The locks are the system's (fcntl F_OFD_SETLK): a killed holder's lock goes
// with it, and a file system without locks is read and written unlocked.
// Another program that takes no lock (an editor, dd) is not kept out.
//
// Also the file as the program last read or wrote it (FileState), so that a
// save can tell a file written by someone else since.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace qmx::os {

// How long a reader or a saver waits for another program's save of the same
// file before it says so: a save takes milliseconds, so only a save that
// hangs (a stalled network share, a stopped process) is waited for so long.
inline constexpr int kLockWaitMs = 3000;
// The reason of a read or save that gave up waiting.
inline constexpr const char* kBeingSaved = "The file is being saved by another user or program";

// Lets time pass between two tries of a lock that another program holds, up
// to the milliseconds given; it may keep a window painted meanwhile. Empty:
// the thread sleeps.
using Waiter = std::function<void(int ms)>;

// A file as the program last read or wrote it: which file, its length and
// time, and a digest of its bytes.
struct FileState {
  bool known = false;   // false: nothing remembered (a new file, or one never read)
  bool exists = false;  // there was a file
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::timespec modified{};
  std::uint64_t digest = 0;
  // Its bytes loaded when read (a broken file whose backup was read instead:
  // false).
  bool whole = true;

  static FileState Of(const struct stat& st, std::string_view bytes, bool whole = true);
  // The same bytes (a file copied back over itself is as it was).
  bool SameBytes(const FileState& other) const {
    return exists == other.exists && size == other.size && digest == other.digest;
  }
};

// A lock on the file a path names (links followed), taken at construction
// and held until the object goes. A holder that is in the way is waited for
// up to kLockWaitMs, through `wait`; a path that names another file once
// the lock is held (a save replaced it meanwhile) is opened and locked again.
class FileLock {
public:
  enum class Kind {
    kShared,     // a read: the file opened for reading
    kExclusive,  // a save: opened for reading and writing, or for writing alone when it may not be read
  };
  FileLock(const std::filesystem::path& path, Kind kind, const Waiter& wait);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  bool readable() const { return readable_; }
  // Another holder kept it longer than kLockWaitMs (the file is not open).
  bool busy() const { return busy_; }
  // The errno of a failed open, while !ok() and !busy().
  int error() const { return error_; }

private:
  int fd_ = -1;
  int error_ = 0;
  bool readable_ = false;
  bool busy_ = false;
};

// A file read whole under a shared lock.
struct LockedRead {
  // As ReadWholeFile answers (common/WholeFile.h): 1 read, 0 too large, or
  // -errno; also 0 when a save held the file longer than kLockWaitMs (busy).
  int result = 0;
  bool busy = false;
  std::string bytes;
  std::string reason;  // why not, in one line naming the file
  FileState state;     // the file as read (whole: true)
};
// Reads the file `path` names whole, refused beyond `limit` bytes, while no
// save writes it. A path that cannot be opened is answered as ReadWholeFile
// answers it (its reason; the bytes of the tests' source).
LockedRead ReadLocked(const std::string& path, std::uint64_t limit, const Waiter& wait);

}  // namespace qmx::os
