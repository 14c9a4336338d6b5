// Replacing a file so that, wherever the replacement is cut off (a kill, a
// full disk, a power failure), the file is either as it was or wholly new:
// the new content goes to a file beside it (StagedFile) that is flushed to
// the disk and then renamed over it, and the folder is flushed after the
// rename. A symbolic link is followed, also one whose file is not there yet:
// the file it names is written (made where the link points) and the link
// stays. A file its user may not write is refused, as opening it for
// writing would be (EACCES), whichever writer asks.
//
// ReplaceFile is the whole road for a content in memory. Its pieces serve
// the writers that need more: a writer that fills the staged file piece by
// piece (StagedFile::Write), and the writers that rewrite a file in place
// where its folder refuses new files (FollowLinks, WriteAndSync,
// RewriteInPlace, SyncFolder). Errors are errno values; no function logs.
#pragma once

#include <filesystem>
#include <string_view>

namespace qmx::os {

// The file that `path` names: a symbolic link is followed, link by link, to
// the path at its end, which need not exist (a link's text is read relative
// to the folder the link lies in); the path itself when it is no link. A
// chain of more than 40 links ends at the link where it stops (a file
// writer then refuses it, ELOOP).
std::filesystem::path FollowLinks(const std::filesystem::path& path);

// Writes every byte at the file position and flushes the file to the disk:
// 0, or the errno of the failure.
int WriteAndSync(int fd, std::string_view bytes);

// The blocks in which RewriteInPlace writes a file, each at its own offset
// with one write that stays within one page of the page cache: a process
// killed between two writes leaves every block either as it was or as the
// new content has it (but for the first byte, below).
inline constexpr size_t kRewriteBlock = 4096;

// The file's whole content replaced by `bytes` where it is, without cutting
// it first: the new length is reserved on the disk (fallocate without
// changing the file's size; a file system that cannot is passed over);
// then the first byte becomes a NUL, which no document may begin with, so
// that no reader takes the file for whole while it is part old, part new;
// the other bytes are written from the start block by block, the file is
// cut to the new length last and flushed, and only then the first byte is
// written and flushed. A disk without room for the new length refuses
// before any byte changed (ENOSPC). 0, or the errno of the failure;
// `touched` says whether the file's bytes had begun to change by then.
int RewriteInPlace(int fd, std::string_view bytes, bool* touched = nullptr);
// Flushes a folder's entries (a rename or a new file in it) to the disk: 0,
// or the errno. A file system that cannot flush a folder at all (EINVAL)
// keeps nothing back, so that counts as done.
int SyncFolder(const std::filesystem::path& folder);
// The folder a file's entry is in ("." for a bare name).
std::filesystem::path FolderOf(const std::filesystem::path& file);

// The new file beside its target is named ".qmx-staged.<pid>.<n>.part", n
// counting the process's writes (they may overlap): a name of the program's
// own, never one a user gives a file of theirs, and short whatever the
// target's name, so that a file whose name has the longest length a folder
// allows can be written. What writes of processes that are gone left in the
// folder under names of exactly that form is removed first, and nothing
// else; this process's own are writes in progress.
// The step of a replacement that failed, in their order.
enum class ReplaceStep { kNone, kCreate, kWrite, kRename, kSyncFolder };

struct ReplaceResult {
  ReplaceStep failed = ReplaceStep::kNone;
  int error = 0;                  // the errno of the failed step
  std::filesystem::path target;   // the file replaced, or to be replaced (links followed)

  bool ok() const { return failed == ReplaceStep::kNone; }
  // The new file took the target's place; only the folder's flush may have
  // failed, so that the rename may not outlast a power failure.
  bool replaced() const { return failed == ReplaceStep::kNone || failed == ReplaceStep::kSyncFolder; }
};

// The new file of one replacement, made beside its target with the access
// rights of the file it replaces (a new target: the user's defaults), and
// removed again unless it took the target's place. A target that is a
// device or a pipe is opened itself instead (without waiting for a reader:
// a pipe nobody reads is refused, ENXIO), written into, and never removed.
class StagedFile {
public:
  // A target that is a folder, or names none ("dir/"), is refused (EISDIR);
  // an empty one too (ENOENT); a file its user may not write (EACCES), as
  // opening it for writing would be; a link whose folder is not there
  // (ENOENT) or a chain of links without end (ELOOP), the links left as
  // they are.
  explicit StagedFile(const std::filesystem::path& target);
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  bool ok() const { return !path_.empty(); }
  // The target is a device or a pipe, written into: path() is the target.
  bool direct() const { return direct_; }
  // Why the file could not be made (an errno), while !ok().
  int error() const { return error_; }
  const std::filesystem::path& path() const { return path_; }
  const std::filesystem::path& target() const { return target_; }

  // Appends bytes to the file: 0, or the errno.
  int Write(std::string_view bytes);
  // Flushes the file to the disk, renames it over the target and flushes
  // the folder. On a failure before the rename the target is as it was.
  // Written into a device or pipe: closes it (its close may fail).
  ReplaceResult Commit();

private:
  ReplaceResult Result(ReplaceStep failed, int error) const;
  void OpenDirect();

  std::filesystem::path target_;
  std::filesystem::path path_;
  int fd_ = -1;
  int error_ = 0;
  bool committed_ = false;
  bool direct_ = false;
  int signalSlot_ = -1;  // where the signal handler finds path_, or -1
};

// Has SIGTERM, SIGINT and SIGHUP (a logout, Ctrl+C, a closed terminal)
// remove every staged file that is neither committed nor removed yet before
// the process ends by the signal's default action. A signal that is ignored
// or handled by someone else is left so. The handler only unlinks paths
// written down when each file was made, so it is async-signal-safe.
void RemoveStagedFilesOnSignals();

// The whole road: `bytes` into a StagedFile, which then replaces the file
// `path` names.
ReplaceResult ReplaceFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace qmx::os
