// Replacing a file so that, wherever the replacement is cut off (a kill, a
// full disk, a power failure), the file is either as it was or wholly new:
// the new content goes to a file beside it (StagedFile) that is flushed to
// the disk and then renamed over it, and the folder is flushed after the
// rename. A symbolic link is followed, also one whose file is not there yet:
// the file it names is written (made where the link points) and the link
// stays. A file its user may not write is refused, as opening it for
// writing would be (EACCES), whichever writer asks.
//
// ReplaceFile is the whole road for a content in memory; a writer that
// fills the staged file piece by piece uses StagedFile. The saves of the
// files the program reads back (the settings, projects), with their lock,
// backups and road in place, are safe_save.h. Errors are errno values; no
// function logs.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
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

// Flushes a folder's entries (a rename or a new file in it) to the disk: 0,
// or the errno. A file system that cannot flush a folder at all (EINVAL)
// keeps nothing back, so that counts as done.
int SyncFolder(const std::filesystem::path& folder);
// The folder a file's entry is in ("." for a bare name).
std::filesystem::path FolderOf(const std::filesystem::path& file);

// The one refusal of a file its user may not write, whichever writer asks
// (`target` with its links followed): EACCES (or the errno the system
// gives) for a file its user may not write, as opening it for writing
// would be, though its folder would let it be replaced; EISDIR for a folder
// or a path that names none ("dir/"); ENOENT for an empty path; ELOOP for a
// chain of links without end. 0 when it may be written.
int WriteRefusal(const std::filesystem::path& target);

// What a new file in the place of a file that is there could not keep of
// who may write it, as a reason a person reads; StagedFile refuses with it.
inline constexpr const char* kRightsNotKept =
    "A new file in its place cannot keep who may write it (its owner, group or access list)";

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
  std::string cause;              // the reason, when it is not the errno's text

  bool ok() const { return failed == ReplaceStep::kNone; }
  // The new file took the target's place; only the folder's flush may have
  // failed, so that the rename may not outlast a power failure.
  bool replaced() const { return failed == ReplaceStep::kNone || failed == ReplaceStep::kSyncFolder; }
  // `cause`, else the errno's text.
  std::string Cause() const;
};

// The new file of one replacement, made beside its target, and removed
// again unless it took the target's place. It keeps who may write the file
// it replaces: the owner, the group, the access list and the other
// extended attributes, and the access rights; where it cannot (another
// user's file, a group the user is not in, an attribute the user may not
// set), it is refused with EPERM and kRightsNotKept before anything is
// written, so that no save changes who may write a file. A new target gets
// the user's defaults. A target that is a device or a pipe is opened
// itself instead (without waiting for a reader: a pipe nobody reads is
// refused, ENXIO), written into, and never removed. The folder is held
// open from the start, so that a folder moved meanwhile gets the file, or
// loses the staged one, where it now is.
class StagedFile {
public:
  enum class Purpose {
    kReplace,  // Commit: the file takes the target's place
    kNewName,  // CommitNew: the file takes a name no file has, in the target's folder
  };
  // A target refused by WriteRefusal is refused with its errno, the links
  // left as they are; a link whose folder is not there with ENOENT. For a
  // new name, whatever the target is (a copy's first name, taken or not)
  // only its folder counts.
  explicit StagedFile(const std::filesystem::path& target, Purpose purpose = Purpose::kReplace);
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  bool ok() const { return !path_.empty(); }
  // The target is a device or a pipe, written into: path() is the target.
  bool direct() const { return direct_; }
  // Why the file could not be made (an errno), while !ok().
  int error() const { return error_; }
  // Why, as a person reads it: kRightsNotKept, else the errno's text.
  std::string Reason() const;
  // The file could not keep who may write its target (error() is EPERM).
  bool rightsNotKept() const { return rightsNotKept_; }
  const std::filesystem::path& path() const { return path_; }
  const std::filesystem::path& target() const { return target_; }
  // The staged file's descriptor (its owner may fstat it), or -1.
  int fd() const { return fd_; }

  // Appends bytes to the file: 0, or the errno.
  int Write(std::string_view bytes);
  // Flushes the file to the disk, renames it over the target and flushes
  // the folder. On a failure before the rename the target is as it was.
  // Written into a device or pipe: closes it (its close may fail).
  ReplaceResult Commit();
  // Flushes the file to the disk and gives it the name `name` in its folder
  // only where no file has that name (a link never replaces a file), then
  // flushes the folder. A name that is taken fails with EEXIST at kRename
  // and leaves the file staged, to be tried under another name.
  ReplaceResult CommitNew(const std::string& name);

private:
  ReplaceResult Result(ReplaceStep failed, int error) const;
  void OpenDirect();
  int Flush();
  void KeepRights(const struct stat& old);

  std::filesystem::path target_;
  std::filesystem::path path_;
  int fd_ = -1;
  int folder_ = -1;  // the folder's descriptor: the staged file's entry lies there
  int error_ = 0;
  bool committed_ = false;
  bool flushed_ = false;
  bool direct_ = false;
  bool rightsNotKept_ = false;
  int signalSlot_ = -1;  // where the signal handler finds path_, or -1
};

// Has SIGTERM, SIGINT and SIGHUP (a logout, Ctrl+C, a closed terminal)
// remove every staged file that is neither committed nor removed yet before
// the process ends by the signal's default action. A signal that is ignored
// or handled by someone else is left so. The handler only unlinks paths
// written down when each file was made, so it is async-signal-safe.
void RemoveStagedFilesOnSignals();

// Removes from `folder` what the writes and first starts of processes that
// are gone left there (a kill that no handler sees: SIGKILL, a power cut):
// staged files, and the ".qmx-seed.<pid>.part" of earlier versions; nothing
// else. Every staging removes them from its own folder; a start removes
// them from the folders the program writes.
void RemoveLeftovers(const std::filesystem::path& folder);

// The whole road: `bytes` into a StagedFile, which then replaces the file
// `path` names.
ReplaceResult ReplaceFile(const std::filesystem::path& path, std::string_view bytes);

// Copies `shipped` to the file `copy` names when there is none yet (a link
// is followed, also one whose file is not there yet, as a save follows it),
// making its folder: staged, flushed and linked into place, so an
// interrupted first start never leaves half a file and no file of the
// user's is removed or written over (one that appears meanwhile stays). 1
// copied, 0 `copy` was there already, -errno when the copy could not be
// made (-ENOENT when `shipped` is missing).
int SeedFile(const std::filesystem::path& shipped, const std::filesystem::path& copy);

}  // namespace qmx::os
