// Saving a file the program reads back (the settings, a project) so that a
// readable copy of it is on disk at every moment, wherever the save is cut
// off, one save at a time, and without losing a version someone else wrote.
//
// A save holds the file's lock for its whole length (file_lock.h), reads
// the file once and judges it against the file as the program last read or
// wrote it (FileState): a file written since by someone else, or one that
// does not load and is no cut of the program's own save, is kept aside
// first (KeepAside). The usual road then replaces the file (StagedFile),
// keeping who may write it. Where the file cannot be replaced so (its folder
// refuses new files, a new file could not keep its owner, group or access
// list) but may be written, it is rewritten in place beside a backup, as
// the policy says; its readers fall back to that backup when they find the
// file broken.
//
// A backup exists only while a save in place of its file is under way or
// was cut off: it is written whole (staged) before the file is touched and
// removed once the file holds the save, and every other successful save
// removes it too. It carries a record of the save (the file's real path and
// identity, the save's time, the text's length and digest, and the digests
// of the blocks the file held when the save began), and it stands in for a
// broken file only when the file is shown to be a cut of that very save
// (FindStandIn). A file written since by anyone else is no such cut; its
// reader reports it broken and may offer the backup with the date of its
// save (FindBackupToOffer).
//
// The caller gives the policy: the roads, the backup places, what "loads"
// means, what a folder that cannot be flushed means. Errors are errno
// values; no function logs.
#pragma once

#include "platform/files/file_lock.h"

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qmx::os {

struct SavePolicy {
  // When the file is rewritten in place, beside a backup, instead of
  // replaced.
  enum class InPlace {
    // Whenever the staged file cannot be made or cannot take the file's
    // place (a folder that refuses new files, a file mounted on its own, a
    // file a new one could not keep who may write).
    kWhenNotReplaceable,
    // Only when the folder refuses the staged file (EACCES) or a new file
    // could not keep who may write the file (EPERM), and the file exists;
    // any other failure to make it refuses the save (-1003), and a failed
    // rename fails it (-1006).
    kWhenTheFolderRefusesNewFiles,
    // Never: a staged file that cannot be made fails the save (-1003; also
    // one that could not keep who may write the file, with that reason),
    // one that cannot be renamed too (-1006). For files written once and
    // not read back by the program (exports), which have no backup.
    kNever,
  } inPlace = InPlace::kNever;
  // Where the backup of the in-place road may go, in order: the first where
  // it can be staged. Names of the program's own: a successful save removes
  // every one of them.
  std::vector<std::string> backups;
  // The user's private folder (the cache folder): a backup place in it, and
  // a copy kept aside where the file's own folder takes none, go there once
  // `makePrivate` made it the user's alone (0, or -errno).
  std::filesystem::path privateFolder;
  std::function<int(const std::filesystem::path&)> makePrivate;
  // A file or backup larger than this is not read; a text that `loads`
  // refuses (with its reason) is broken. A file in the way of a save that
  // is broken, and no cut of the program's own save in place, is kept aside
  // before the save writes over it. 0: the file is neither locked nor
  // looked at (exports).
  std::uint64_t loadLimit = 0;
  std::function<bool(std::string_view text, std::string* cause)> loads;
  // What a folder that cannot be flushed after the rename means.
  enum class FolderSync {
    // -1006 naming the folder: the new file may not outlast a power failure.
    kFailsTheSave,
    // Nothing: the new file took the old one's place all the same.
    kIsNoFailure,
  } folderSync = FolderSync::kIsNoFailure;
  // How a reader or saver waits for another's save (file_lock.h).
  Waiter wait;
};

// Why a save failed, in the terms of its report, and what it did on the way.
struct SaveOutcome {
  enum class Failure {
    kNone,
    kOpen,   // -1003: `path` (the file or its backup) could not be opened or made, or another save held it
    kWrite,  // -1006: writing `path` (the file, its backup or its folder) failed
  } failure = Failure::kNone;
  std::string path;
  int error = 0;  // the errno behind the failure, when there is one
  // The reason as the report gives it, when it is not the errno's text.
  std::string cause;
  // A write in place failed after the file's bytes had begun to change: the
  // file is broken, and this backup holds the text of the save whole.
  std::string wholeCopy;
  // What was in the file's place and kept aside before the save wrote over
  // it, whether the save then succeeded or not.
  enum class Kept {
    kNone,
    kBroken,   // it did not load (`keptCause` says why) and was no cut of the program's own save
    kChanged,  // it was written by someone else since the program last read or wrote it
  } kept = Kept::kNone;
  std::string keptAside;  // where
  std::string keptCause;
  // The file as the save left it (known when the save succeeded).
  FileState written;

  bool ok() const { return failure == Failure::kNone; }
  // The cause of the failure for its report: `cause`, else the errno's text.
  std::string Cause() const;
};

// Writes `bytes` as the file `path` names (a link followed, also one whose
// file is not there yet) under `policy`: replaced, or rewritten in place
// where the policy says so; a device or a pipe is written into where it is,
// whatever the policy. A file its user may not write is refused. `asRead`
// is the file as the program last read or wrote it (nothing known: any
// file there that loads is written over). In place, the backup gets `bytes`
// whole and on disk (its folder too) before the file is touched, the file
// is then rewritten without being cut first (in_place.h), and the backup
// goes once the file holds the save; a disk without room for the new text
// leaves the file byte for byte as it was and no backup. Without a backup
// the file is not touched.
SaveOutcome WriteSafely(const std::string& path, std::string_view bytes, const SavePolicy& policy,
                        const FileState& asRead = {});

// A backup with the save it holds.
struct StandIn {
  std::string backup;     // its path
  std::string text;       // the file's text it holds, without its record
  std::timespec saved{};  // when that save began
};

// The backup among the policy's that holds the save a broken `file` is a
// cut of: its record names the file by its real path, the file is still the
// one that save wrote (the same device and inode: a file replaced since was
// saved on another road, or is another file), its text is whole (its length
// and digest) and loads, and the file is what a save in place cut off at
// some point leaves: its length lies between the lengths before and after
// the save, and each of its blocks is the block the file held when the save
// began, the block the save writes there, or the block the room of a
// growing save leaves. Of two such, the later save. Nothing when none is,
// or when the backup's record is of an earlier version, without the blocks.
std::optional<StandIn> FindStandIn(const std::string& file, const SavePolicy& policy);

// The backup among the policy's that a reader may offer the user for a
// broken `file` no backup stands in for: whole, loading, its record naming
// the file by its real path, whatever the file holds; of two, the later
// save.
std::optional<StandIn> FindBackupToOffer(const std::string& file, const SavePolicy& policy);

// What the in-place road writes into a backup of `file` (which exists) for
// a save of `text` that begins now from the file as it is now: the text,
// then its record.
std::string BackupText(const std::string& file, std::string_view text);

// Keeps a copy of `file` aside before anything writes over it or replaces
// it, staged and linked into place: "<file><suffix>", else the first free
// "<file><suffix>.<n>" (n from 2), never over a file that is there; where
// its folder takes no new file, or the name would be too long, under such a
// name in the policy's private folder. The copy is on the disk (its folder
// too) when this returns. The path it is kept under, or empty with `error`
// set.
std::string KeepAside(const std::string& file, const char* suffix, const SavePolicy& policy, int* error);
inline constexpr const char* kBrokenSuffix = ".broken";
inline constexpr const char* kChangedSuffix = ".changed";

// Where the backup of `file` lies in a private folder: "<folder>/<file
// name>.<FNV-1a of the real path>.bak" (the file name cut to 100 bytes, so
// that a name of any length has one), a name of its own for every file, and
// the same whichever linked folder or link leads to it.
std::string BackupPathIn(const std::filesystem::path& folder, const std::string& file);

// The file's real path: absolute, every link on the way followed, also a
// last one whose file is not there yet (those of a part that does not exist
// yet cannot be).
std::string RealPath(const std::string& file);

// 0 when the file can be opened for reading; else its errno. A file that
// cannot be read (its access rights) is no broken file: no backup stands in
// for it, its reader reports why.
int ReadRefusal(const std::string& file);

}  // namespace qmx::os
