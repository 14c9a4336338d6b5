// Writing a user's file (the settings, a project) so that a readable copy
// of it is on disk at every moment, wherever the write is cut off.
//
// The usual road replaces the file (qmx::os::ReplaceFile). Where the file
// cannot be replaced but may be written, it is rewritten in place beside a
// backup, and its reader falls back to that backup when it finds the file
// broken. How each failure of the replacement is judged is the writer's
// policy, which every call site states in full.
//
// A backup exists only while a save in place of its file is under way or
// was cut off: the in-place road writes it whole before the file is
// touched and removes it once the file holds the save, and every other
// successful save removes it too. It carries a record of the save (the
// file's real path and identity, the save's time, the text's length and
// digest, and the digests of the blocks the file held when the save began),
// and it stands in for a broken file only when the file is shown to be a
// cut of that very save (FindStandIn): every block of the file is as the
// save found it or as the save writes it. A file written since by anyone
// else (another user's save, another program, a hand edit) is no such cut;
// its reader reports it broken and offers the backup with the date of its
// save (FindBackupToOffer), and no save writes over a file that does not
// load without keeping it aside first (KeepAside).
#pragma once

#include "platform/files/replace_file.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qmx {

struct SavePolicy {
  // When the file is rewritten in place, beside a backup, instead of
  // replaced.
  enum class InPlace {
    // Whenever the staged file cannot be made or cannot take the file's
    // place (a folder that refuses new files, a file mounted on its own).
    kWhenNotReplaceable,
    // Only when the folder refuses the staged file (EACCES, EPERM) and the
    // file exists; any other failure to make it refuses the save (-1003),
    // and a failed rename fails it (-1006).
    kWhenTheFolderRefusesNewFiles,
    // Never: a staged file that cannot be made fails the save (-1003), one
    // that cannot be renamed too (-1006). For files written once and not
    // read back by the program (exports), which have no backup.
    kNever,
  } inPlace;
  // Where the backup of the in-place road may go, in order: the first that
  // can be opened for writing, made when missing (one in the user's cache
  // folder has that folder made the user's alone first). Names of the
  // program's own: a successful save removes every one of them.
  std::vector<std::string> backups;
  // A file or backup that does not load as an XML document of at most this
  // many bytes is broken. A file in the way of a save that is broken, and
  // no cut of the program's own save in place, is kept aside before the
  // save writes over it. 0: the file is not looked at (exports).
  std::uint64_t loadLimit;

  // What a folder that cannot be flushed after the rename means.
  enum class FolderSync {
    // -1006 naming the folder: the new file may not outlast a power failure.
    kFailsTheSave,
    // Nothing: the new file took the old one's place all the same.
    kIsNoFailure,
  } folderSync;
};

// The policy of the files the program writes for the user and never reads
// back (the XDD file, the parts list, a saved log): replaced through a
// hidden staged file, never rewritten in place, a folder that cannot be
// flushed after the rename no failure. As for every writer of the suite
// (the documentation set and the pictures through qmx::os::StagedFile, the
// report program's PDF and workbook too), a file its user may not write is
// refused before anything is written ("Permission denied").
SavePolicy ExportSavePolicy();

// Why a save failed, in the terms of its report (SaveFailures.h), and what
// it did on the way.
struct SaveOutcome {
  enum class Failure {
    kNone,
    kOpen,   // -1003: `path` (the file or its backup) could not be opened or made
    kWrite,  // -1006: writing `path` (the file, its backup or its folder) failed
  } failure = Failure::kNone;
  std::string path;
  int error = 0;  // the errno behind the failure, when there is one
  // The reason as the report gives it, when it is not the errno's text.
  std::string cause;
  // A write in place failed after the file's bytes had begun to change: the
  // file is broken, and this backup holds the text of the save whole.
  std::string wholeCopy;
  // The file did not load (`brokenCause` says why) and was kept here before
  // the save wrote over it, whether the save then succeeded or not.
  std::string keptAside;
  std::string brokenCause;

  bool ok() const { return failure == Failure::kNone; }
  // The cause of the failure for its report: `cause`, else the errno's text.
  std::string Cause() const;
};

// Writes `bytes` as the file `path` names (a link followed, also one whose
// file is not there yet) under `policy`, without a line: replaced, or
// rewritten in place where the policy says so; a device or a pipe is
// written into where it is, whatever the policy. A file its user may not
// write is refused. In place, the backup gets `bytes` whole and on disk
// (its folder too) before the file is touched, the file is then rewritten
// without being cut first (qmx::os::RewriteInPlace), and the backup goes
// once the file holds the save; a disk without room for the new text
// leaves the file byte for byte as it was and no backup. Without a backup
// the file is not touched.
SaveOutcome WriteSafely(const std::string& path, std::string_view bytes, const SavePolicy& policy);

// WriteSafely with its outcome reported: a warning line naming where a
// broken file was kept aside, and the -1003 or -1006 line and box naming
// the path of a failure, its cause and, for a file a failed write in place
// left broken, where the save's whole text is. 1 saved, 0 not.
int SaveFile(const std::string& path, std::string_view bytes, const SavePolicy& policy);

// Where the backup of `file` lies in the user's private cache folder, for a
// file whose folder refuses new files:
// "<cache>/<file name>.<FNV-1a of the real path>.bak" (the file name cut to
// 100 bytes, so that a name of any length has one), a name of its own for
// every file, and the same whichever linked folder or link leads to it.
std::string CacheBackupPath(const std::string& file);

// The file's real path: absolute, every link on the way followed, also a
// last one whose file is not there yet (those of a part that does not exist
// yet cannot be).
std::string RealPath(const std::string& file);

// A backup with the save it holds.
struct StandIn {
  std::string backup;  // its path
  std::string text;    // the file's text it holds, without its record
  std::timespec saved{};  // when that save began
};

// The backup among `backups` that holds the save a broken `file` is a cut
// of: its record names the file by its real path, the file is still the one
// that save wrote (the same device and inode: a file replaced since was
// saved on another road, or is another file), its text is whole (its length
// and digest) and loads as an XML document of at most `loadLimit` bytes,
// and the file is what a save in place cut off at some point leaves: its
// length lies between the lengths before and after the save, and each of
// its blocks is the block the file held when the save began or the block
// the save writes there. Of two such, the later save. Nothing when none is,
// or when the backup's record is of an earlier version, without the blocks.
std::optional<StandIn> FindStandIn(const std::string& file, const std::vector<std::string>& backups,
                                   std::uint64_t loadLimit);

// The backup among `backups` that a reader may offer the user for a broken
// `file` no backup stands in for: whole, loading, its record naming the
// file by its real path, whatever the file holds; of two, the later save.
std::optional<StandIn> FindBackupToOffer(const std::string& file, const std::vector<std::string>& backups,
                                         std::uint64_t loadLimit);

// What the in-place road writes into a backup of `file` (which exists) for
// a save of `text` that begins now from the file as it is now: the text,
// then its record.
std::string BackupText(const std::string& file, std::string_view text);

// Keeps a copy of `file` aside before anything writes over it or replaces
// it: "<file>.broken", else the first free "<file>.broken.<n>" (n from 2),
// never over a file that is there; where its folder takes no new file, or
// the name would be too long, under such a name in the user's private cache
// folder. The copy is on the disk (its folder too) when this returns. The
// path it is kept under, or empty with `error` set.
std::string KeepAside(const std::string& file, int* error);

// A save's time as the user reads it: "2024-05-01 14:03:07", local time.
std::string SaveTimeText(const std::timespec& saved);

// 0 when the file can be opened for reading; else its errno. A file that
// cannot be read (its access rights) is no broken file: no backup stands in
// for it, its reader reports why.
int ReadRefusal(const std::string& file);

// Whether the file loads as an XML document of at most `loadLimit` bytes;
// the parser's reason when it does not.
bool LoadsAsXml(const std::string& path, std::uint64_t loadLimit, std::string* cause = nullptr);

}  // namespace qmx
