// The program's policy for writing and reading a user's file, and the
// reports of a save. The mechanism (the lock, the roads, the backups and
// their records, the copies kept aside) is platform/files/safe_save.h; here
// the program says where a user's backups go (the private cache folder),
// what "loads" means (an XML document), how a wait for another's save keeps
// the window alive, and what the user is told.
#pragma once

#include "platform/files/safe_save.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace qmx {

// The policy of a file the program reads back: the roads and backup places
// given, the user's private cache folder for backups and copies kept aside
// (made the user's alone when first needed), a text that does not load as
// an XML document of at most `loadLimit` bytes taken for broken (its reason
// naming `path`), and the waits for another's save through WaitForFile.
os::SavePolicy ReadBackPolicy(const std::string& path, os::SavePolicy::InPlace inPlace,
                              std::vector<std::string> backups, std::uint64_t loadLimit,
                              os::SavePolicy::FolderSync folderSync);

// The policy of the files the program writes for the user and never reads
// back (the XDD file, the parts list, a saved log): replaced through a
// hidden staged file, never rewritten in place, neither locked nor looked
// at, a folder that cannot be flushed after the rename no failure. As for
// every writer of the suite (the documentation set and the pictures through
// qmx::os::StagedFile, the report program's PDF and workbook too), a file
// its user may not write is refused before anything is written ("Permission
// denied"), and so is one whose owner, group or access list a new file
// could not keep.
os::SavePolicy ExportSavePolicy();

// os::WriteSafely with its outcome reported: a warning line naming where a
// file in the way was kept aside (and, for one written by someone else since
// it was read, a box), and the -1003 or -1006 line and box naming the path
// of a failure, its cause and, for a file a failed write in place left
// broken, where the save's whole text is. `file`, when given, is the file
// as the program last read or wrote it, and becomes the file as the save
// left it. 1 saved, 0 not.
int SaveFile(const std::string& path, std::string_view bytes, const os::SavePolicy& policy,
             os::FileState* file = nullptr);

// Reads a user's file whole while no save writes it, waiting for one
// through WaitForFile (os::ReadLocked).
os::LockedRead ReadUserFile(const std::string& path, std::uint64_t limit);

// Lets time pass while a file is being saved by another user or program:
// through the program's services, which keep the window painted, else
// sleeping.
void WaitForFile(int ms);

// Where the backup of `file` lies in the user's private cache folder, for a
// file whose folder refuses new files (os::BackupPathIn).
std::string CacheBackupPath(const std::string& file);

// A save's time as the user reads it: "2024-05-01 14:03:07", local time.
std::string SaveTimeText(const std::timespec& saved);

// Whether the text loads as an XML document; the parser's reason (naming
// `name`, without a trailing line break) when it does not.
bool TextLoadsAsXml(std::string_view text, const std::string& name, std::string* cause = nullptr);

}  // namespace qmx
