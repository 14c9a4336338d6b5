// The record a backup of a save in place carries, and what it proves: that
// a broken file is a cut of that very save (safe_save.h).
#pragma once

#include "platform/files/safe_save.h"

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qmx::os {

// FNV-1a, 64 bits: the same in every build, so that a backup is found and
// checked again by a later version of the program. The backups lie in the
// user's private folders, so the digest guards against cut and mixed
// writes, not against forgery.
std::uint64_t Fnv1a64(std::string_view bytes);

// The file as a save in place finds it.
struct OldFile {
  std::uint64_t size = 0;
  bool known = false;  // `bytes` holds it whole
  std::string bytes;
};

// What a backup of the file `st` describes (its real path `real`) holds for
// a save of `text` that begins now from the file as `old` has it: the text
// and its record.
std::string BackupBytes(const struct stat& st, const std::string& real, std::string_view text, const OldFile& old);

// The policy's backup that holds the save the file `real` (`st`, holding
// `bytes`) is a cut of: FindStandIn on a file already read.
std::optional<StandIn> CutOfOwnSave(const std::string& real, const struct stat& st, const std::string& bytes,
                                    const SavePolicy& policy);

}  // namespace qmx::os
