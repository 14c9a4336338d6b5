// Rewriting a file where it is, for a file that cannot be replaced (its
// folder refuses new files, or a new file could not keep who may write it).
// The save beside a backup around it is safe_save.h's; the backup's record
// (backup_record.h) follows the order of the writes here.
#pragma once

#include <cstddef>
#include <string_view>

namespace qmx::os {

// The blocks in which RewriteInPlace writes a file, each at its own offset
// with one write that stays within one page of the page cache: a process
// killed between two writes leaves every block either as it was, or as the
// new content has it, or (the one block the old end falls in, while room is
// made) old up to the old end and new beyond it; but for the first byte.
inline constexpr size_t kRewriteBlock = 4096;

// The file's whole content replaced by `bytes` where it is, without cutting
// it first. The room comes first: the new length is reserved on the disk
// (fallocate without changing the file's size); where the file system
// cannot reserve, a file that grows gets the part of the new text beyond
// its old end written there first, block by block, and flushed, and a disk
// without room has the file cut back to its old length, byte for byte as it
// was. Then the first byte becomes a NUL, which no document may begin with,
// so that no reader takes the file for whole while it is part old, part
// new; the other bytes are written from the start block by block, the file
// is cut to the new length last and flushed, and only then the first byte
// is written and flushed. A disk without room refuses before the file
// changed (ENOSPC). 0, or the errno of the failure; `touched` says whether
// the file's bytes had begun to change by then (and are not as they were).
int RewriteInPlace(int fd, std::string_view bytes, bool* touched = nullptr);

}  // namespace qmx::os
