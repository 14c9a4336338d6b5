#include "app/model/SaveFile.h"

#include "app/model/SaveFailures.h"
#include "common/Utility.h"
#include "common/WholeFile.h"
#include "platform/os/user_folders.h"
#include "platform/xml/xml.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace qmx {

namespace {

using Failure = SaveOutcome::Failure;

// FNV-1a, 64 bits: the same in every build, so that a backup is found and
// checked again by a later version of the program. The backups lie in the
// user's private folders, so the digest guards against cut and mixed
// writes, not against forgery.
uint64_t Fnv1a64(std::string_view bytes) {
  uint64_t hash = 14695981039346656037ull;
  for (const unsigned char c : bytes) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

std::string PathDigest(const std::string& path) {
  return StrFormat("%016llx", static_cast<unsigned long long>(Fnv1a64(path)));
}

// ---- the backup's record ----------------------------------------------------
//
// The backup's last line, an XML comment after the document, so that the
// backup still opens as the file it backs up:
// "<!-- qmx410tools backup: file=<real path> device=<n> inode=<n>
// saved=<s>.<ns> bytes=<n> fnv1a64=<hex> -->" and CR LF. The path is
// percent-encoded: a comment may hold no "--", and the document's encoding
// is not the path's.

constexpr std::string_view kRecordStart = "<!-- qmx410tools backup: ";
constexpr std::string_view kRecordEnd = " -->\r\n";
// Room for the record beyond the text's own bound (a path of PATH_MAX
// bytes, each encoded).
constexpr std::uint64_t kRecordLimit = 16 * 1024;

struct BackupRecord {
  std::string file;
  uint64_t device = 0;
  uint64_t inode = 0;
  std::timespec saved{};
  uint64_t bytes = 0;
  uint64_t digest = 0;
};

std::string EncodePath(const std::string& path) {
  std::string out;
  for (const unsigned char c : path) {
    if (c <= ' ' || c >= 0x7f || c == '%' || c == '-' || c == '>') out += StrFormat("%%%02X", c);
    else out += static_cast<char>(c);
  }
  return out;
}

std::optional<std::string> DecodePath(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    unsigned value = 0;
    if (i + 2 >= text.size() || std::from_chars(&text[i + 1], &text[i + 3], value, 16).ptr != &text[i + 3]) {
      return std::nullopt;
    }
    out += static_cast<char>(value);
    i += 2;
  }
  return out;
}

// The whole of `text` as a number in `base`.
template <typename Number>
bool ParseNumber(std::string_view text, Number& value, int base = 10) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// The text after "<name>=" that `field` is.
std::optional<std::string_view> FieldValue(std::string_view field, std::string_view name) {
  if (!field.starts_with(name) || field.size() <= name.size() || field[name.size()] != '=') return std::nullopt;
  return field.substr(name.size() + 1);
}

std::string RecordLine(const BackupRecord& r) {
  return std::string(kRecordStart) +
         StrFormat("file=%s device=%llu inode=%llu saved=%lld.%09ld bytes=%llu fnv1a64=%016llx",
                   EncodePath(r.file).c_str(), static_cast<unsigned long long>(r.device),
                   static_cast<unsigned long long>(r.inode), static_cast<long long>(r.saved.tv_sec),
                   static_cast<long>(r.saved.tv_nsec), static_cast<unsigned long long>(r.bytes),
                   static_cast<unsigned long long>(r.digest)) +
         std::string(kRecordEnd);
}

// The record at the end of a backup's bytes, and the length of the text
// before it; nothing when the bytes end in no whole record.
std::optional<BackupRecord> ParseRecord(const std::string& bytes, size_t& textLength) {
  if (!bytes.ends_with(kRecordEnd)) return std::nullopt;
  const size_t start = bytes.rfind(kRecordStart);
  if (start == std::string::npos) return std::nullopt;
  const size_t first = start + kRecordStart.size();
  std::vector<std::string_view> fields;
  for (std::string_view rest(bytes.data() + first, bytes.size() - kRecordEnd.size() - first); !rest.empty();) {
    const size_t blank = rest.find(' ');
    fields.push_back(rest.substr(0, blank));
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
  }
  if (fields.size() != 6) return std::nullopt;
  const auto file = FieldValue(fields[0], "file"), device = FieldValue(fields[1], "device"),
             inode = FieldValue(fields[2], "inode"), saved = FieldValue(fields[3], "saved"),
             length = FieldValue(fields[4], "bytes"), digest = FieldValue(fields[5], "fnv1a64");
  if (!file || !device || !inode || !saved || !length || !digest) return std::nullopt;
  const size_t point = saved->find('.');
  std::optional<std::string> path = DecodePath(*file);
  BackupRecord record;
  long long seconds = 0;
  if (!path || point == std::string_view::npos || !ParseNumber(saved->substr(0, point), seconds) ||
      !ParseNumber(saved->substr(point + 1), record.saved.tv_nsec) || !ParseNumber(*device, record.device) ||
      !ParseNumber(*inode, record.inode) || !ParseNumber(*length, record.bytes) ||
      !ParseNumber(*digest, record.digest, 16)) {
    return std::nullopt;
  }
  record.file = std::move(*path);
  record.saved.tv_sec = static_cast<std::time_t>(seconds);
  textLength = start;
  return record;
}

bool Later(const std::timespec& a, const std::timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// What a backup of the file `st` describes (its real path `real`) holds
// for a save of `text` made now: the text and its record.
std::string BackupBytes(const struct stat& st, const std::string& real, std::string_view text) {
  BackupRecord record{real, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), {}, text.size(),
                      Fnv1a64(text)};
  ::clock_gettime(CLOCK_REALTIME, &record.saved);
  std::string out(text);
  out += RecordLine(record);
  return out;
}

// Once a save holds the file, no backup may stand for an older one. One
// that cannot be removed still does not stand in: a file replaced since is
// no longer the one its record names, and of two backups of the file
// rewritten in place the later save's is taken.
void RemoveBackups(const std::vector<std::string>& backups, const std::string& kept) {
  for (const std::string& backup : backups) {
    if (backup != kept) ::unlink(backup.c_str());
  }
}

struct OpenFile {
  std::string path;
  int fd = -1;
  int error = 0;
};

OpenFile OpenBackup(const std::string& file, const std::vector<std::string>& backups) {
  const fs::path cache = os::UserCacheFolder();
  int error = ENOENT;
  for (const std::string& candidate : backups) {
    if (os::FolderOf(candidate) == cache) {
      if (const int made = os::MakePrivateFolder(cache); made != 0) {
        error = -made;
        continue;
      }
    }
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) return {candidate, fd, 0};
    error = errno;
  }
  return {backups.empty() ? file : backups.front(), -1, error};
}

SaveOutcome RewriteInPlaceWithBackup(const std::string& path, std::string_view bytes, const SavePolicy& policy) {
  const fs::path target = os::FollowLinks(path);
  OpenFile file{path, ::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666), 0};
  if (file.fd < 0) return {Failure::kOpen, path, errno};
  OpenFile backup = OpenBackup(path, policy.backups);
  if (backup.fd < 0) {
    ::close(file.fd);
    return {Failure::kOpen, backup.path, backup.error};
  }
  // A backup that stands in for a broken file keeps standing until the file
  // is whole again.
  const bool fileFirst = !LoadsAsXml(path, policy.loadLimit) &&
                         FindStandIn(path, {backup.path}, policy.loadLimit).has_value();
  const OpenFile* order[2] = {&backup, &file};
  if (fileFirst) std::swap(order[0], order[1]);
  struct stat st {};
  ::fstat(file.fd, &st);
  const std::string backupBytes = BackupBytes(st, RealPath(target.string()), bytes);
  SaveOutcome outcome;
  for (const OpenFile* written : order) {
    int error = os::RewriteFile(written->fd, written == &backup ? std::string_view(backupBytes) : bytes);
    // A backup made now must be found after a power failure too.
    if (error == 0 && written == &backup) error = os::SyncFolder(os::FolderOf(backup.path));
    if (error != 0) {
      outcome = {Failure::kWrite, written->path, error};
      break;
    }
  }
  ::close(file.fd);
  ::close(backup.fd);
  if (outcome.ok()) RemoveBackups(policy.backups, backup.path);
  return outcome;
}

// Refused where opening the file for writing would be refused: the errno it
// would give, or 0.
int RefusedForWriting(const fs::path& target, bool exists, const struct stat& old) {
  const std::string& name = target.native();
  if (name.empty()) return ENOENT;
  if (name.back() == '/' || (exists && S_ISDIR(old.st_mode))) return EISDIR;
  if (exists && ::access(name.c_str(), W_OK) != 0) return EACCES;
  return 0;
}

}  // namespace

SaveOutcome WriteSafely(const std::string& path, std::string_view bytes, const SavePolicy& policy) {
  const fs::path target = os::FollowLinks(path);
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (policy.refuseUnwritableFile) {
    if (const int refused = RefusedForWriting(target, exists, old); refused != 0) return {Failure::kOpen, path, refused};
  }

  const os::ReplaceResult result = os::ReplaceFile(target, bytes, policy.naming);
  if (result.replaced()) RemoveBackups(policy.backups, {});
  // A device or a pipe was written into, never replaced: nothing to fall back on.
  const bool special = exists && !S_ISREG(old.st_mode) && !S_ISDIR(old.st_mode);
  const bool never = special || policy.inPlace == SavePolicy::InPlace::kNever;
  const bool anyRefusal = !never && policy.inPlace == SavePolicy::InPlace::kWhenNotReplaceable;
  switch (result.failed) {
    case os::ReplaceStep::kNone:
      return {};
    case os::ReplaceStep::kCreate:
      if (!never && (anyRefusal || (exists && (result.error == EACCES || result.error == EPERM)))) {
        return RewriteInPlaceWithBackup(path, bytes, policy);
      }
      return {Failure::kOpen, path, result.error};
    case os::ReplaceStep::kRename:
      if (anyRefusal) return RewriteInPlaceWithBackup(path, bytes, policy);
      return {Failure::kWrite, path, result.error};
    case os::ReplaceStep::kWrite:
      return {Failure::kWrite, path, result.error};
    case os::ReplaceStep::kSyncFolder:
      if (policy.folderSync == SavePolicy::FolderSync::kIsNoFailure) return {};
      return {Failure::kWrite, os::FolderOf(result.target).string(), result.error};
  }
  return {Failure::kWrite, path, EIO};
}

SavePolicy ExportSavePolicy() {
  return {.naming = os::StagedName::kHiddenPerWrite,
          .inPlace = SavePolicy::InPlace::kNever,
          .backups = {},
          .loadLimit = 0,
          .folderSync = SavePolicy::FolderSync::kIsNoFailure,
          .refuseUnwritableFile = true};
}

int SaveFile(const std::string& path, std::string_view bytes, const SavePolicy& policy) {
  const SaveOutcome outcome = WriteSafely(path, bytes, policy);
  switch (outcome.failure) {
    case Failure::kNone:
      return 1;
    case Failure::kOpen:
      ReportOpenForSaveFailure(outcome.path);
      return 0;
    case Failure::kWrite:
      ReportSaveFailure(outcome.path, outcome.error != 0 ? std::strerror(outcome.error) : "");
      return 0;
  }
  return 0;
}

std::string CacheBackupPath(const std::string& file) {
  const fs::path real = RealPath(file);
  return (os::UserCacheFolder() / (real.filename().string() + "." + PathDigest(real.string()) + ".bak")).string();
}

std::string RealPath(const std::string& file) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(file, ec);
  const fs::path real = fs::weakly_canonical(absolute, ec);
  return (ec ? absolute.lexically_normal() : real).string();
}

std::optional<StandIn> FindStandIn(const std::string& file, const std::vector<std::string>& backups,
                                   std::uint64_t loadLimit) {
  const std::string real = RealPath(file);
  struct stat st {};
  if (::stat(real.c_str(), &st) != 0) return std::nullopt;
  std::optional<StandIn> best;
  for (const std::string& backup : backups) {
    std::string bytes;
    if (ReadWholeFile(backup, loadLimit + kRecordLimit, bytes) != 1) continue;
    size_t length = 0;
    const std::optional<BackupRecord> record = ParseRecord(bytes, length);
    if (!record || record->file != real || record->device != static_cast<uint64_t>(st.st_dev) ||
        record->inode != static_cast<uint64_t>(st.st_ino) || record->bytes != length || length > loadLimit) {
      continue;
    }
    bytes.resize(length);
    if (Fnv1a64(bytes) != record->digest) continue;
    try {
      (void)xml::Document::LoadText(bytes);
    } catch (const xml::XmlError&) {
      continue;
    }
    if (!best || Later(record->saved, best->saved)) best = StandIn{backup, std::move(bytes), record->saved};
  }
  return best;
}

std::string BackupText(const std::string& file, std::string_view text) {
  const std::string real = RealPath(file);
  struct stat st {};
  if (::stat(real.c_str(), &st) != 0) return std::string(text);
  return BackupBytes(st, real, text);
}

std::string SaveTimeText(const std::timespec& saved) {
  std::tm local {};
  const std::time_t seconds = saved.tv_sec;
  if (::localtime_r(&seconds, &local) == nullptr) return "?";
  char text[32] = {};
  std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

int ReadRefusal(const std::string& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

bool LoadsAsXml(const std::string& path, std::uint64_t loadLimit, std::string* cause) {
  try {
    (void)xml::Document::LoadFile(path, loadLimit);
    return true;
  } catch (const xml::XmlError& e) {
    if (cause) {
      *cause = e.what();
      while (!cause->empty() && (cause->back() == '\n' || cause->back() == '\r')) cause->pop_back();
    }
    return false;
  }
}

}  // namespace qmx
