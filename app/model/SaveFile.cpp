#include "app/model/SaveFile.h"

#include "app/model/Logging.h"
#include "app/model/SaveFailures.h"
#include "common/Utility.h"
#include "common/WholeFile.h"
#include "platform/os/user_folders.h"
#include "platform/xml/xml.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace qmx {

namespace {

using Failure = SaveOutcome::Failure;

SaveOutcome Failed(Failure failure, std::string path, int error, std::string cause = {}) {
  SaveOutcome outcome;
  outcome.failure = failure;
  outcome.path = std::move(path);
  outcome.error = error;
  outcome.cause = std::move(cause);
  return outcome;
}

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
// saved=<s>.<ns> bytes=<n> fnv1a64=<hex> from=<n> blocks=<hex>,... last=<hex>
// -->" and CR LF. The path is percent-encoded: a comment may hold no "--",
// and the document's encoding is not the path's. `from` is the file's
// length when the save began, `blocks` the digests of its blocks of
// qmx::os::kRewriteBlock bytes then ("-": not read), `last` the digest of
// the new text's last block as the save writes it, over what the file held
// beyond the new text's end in that block ("-": not known). Records of the
// earlier version end after the digest: they name their file but cannot
// show a file to be a cut of their save.

constexpr std::string_view kRecordStart = "<!-- qmx410tools backup: ";
constexpr std::string_view kRecordEnd = " -->\r\n";
// Room for the record beyond the text's own bound and its blocks (a path of
// PATH_MAX bytes, each encoded).
constexpr std::uint64_t kRecordLimit = 16 * 1024;
constexpr size_t kBlock = os::kRewriteBlock;
// A block digest in the record: 16 hex digits and a comma.
constexpr std::uint64_t kBlockDigestChars = 17;

struct BackupRecord {
  std::string file;
  uint64_t device = 0;
  uint64_t inode = 0;
  std::timespec saved{};
  uint64_t bytes = 0;
  uint64_t digest = 0;
  // How the file stood when the save began (not in records of the earlier
  // version).
  bool hasPlan = false;
  uint64_t from = 0;
  std::vector<uint64_t> blocks;  // empty: not read
  std::optional<uint64_t> last;
};

// The file as a save in place finds it.
struct OldFile {
  uint64_t size = 0;
  bool known = false;  // `bytes` holds it whole
  std::string bytes;
};

uint64_t BlockCount(uint64_t length) { return (length + kBlock - 1) / kBlock; }

// The most bytes a backup of a text of at most `loadLimit` bytes may have.
uint64_t BackupLimit(std::uint64_t loadLimit) {
  return loadLimit + kRecordLimit + (BlockCount(loadLimit) + 1) * kBlockDigestChars;
}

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

std::string Hex(uint64_t value) { return StrFormat("%016llx", static_cast<unsigned long long>(value)); }

std::string RecordLine(const BackupRecord& r) {
  std::string blocks;
  for (const uint64_t block : r.blocks) {
    if (!blocks.empty()) blocks += ',';
    blocks += Hex(block);
  }
  return std::string(kRecordStart) +
         StrFormat("file=%s device=%llu inode=%llu saved=%lld.%09ld bytes=%llu fnv1a64=%s from=%llu blocks=%s last=%s",
                   EncodePath(r.file).c_str(), static_cast<unsigned long long>(r.device),
                   static_cast<unsigned long long>(r.inode), static_cast<long long>(r.saved.tv_sec),
                   static_cast<long>(r.saved.tv_nsec), static_cast<unsigned long long>(r.bytes),
                   Hex(r.digest).c_str(), static_cast<unsigned long long>(r.from),
                   blocks.empty() ? "-" : blocks.c_str(), r.last ? Hex(*r.last).c_str() : "-") +
         std::string(kRecordEnd);
}

// The save's plan: how the file stood when it began.
bool ParsePlan(std::string_view from, std::string_view blocks, std::string_view last, BackupRecord& record) {
  if (!ParseNumber(from, record.from)) return false;
  if (blocks != "-") {
    for (std::string_view rest = blocks; !rest.empty();) {
      const size_t comma = rest.find(',');
      uint64_t digest = 0;
      if (!ParseNumber(rest.substr(0, comma), digest, 16)) return false;
      record.blocks.push_back(digest);
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    if (record.blocks.size() != BlockCount(record.from)) return false;
  }
  if (last != "-") {
    uint64_t digest = 0;
    if (!ParseNumber(last, digest, 16)) return false;
    record.last = digest;
  }
  record.hasPlan = true;
  return true;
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
  if (fields.size() != 6 && fields.size() != 9) return std::nullopt;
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
  if (fields.size() == 9) {
    const auto from = FieldValue(fields[6], "from"), blocks = FieldValue(fields[7], "blocks"),
               last = FieldValue(fields[8], "last");
    if (!from || !blocks || !last || !ParsePlan(*from, *blocks, *last, record)) return std::nullopt;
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
// for a save of `text` that begins now from the file as `old` has it: the
// text and its record.
std::string BackupBytes(const struct stat& st, const std::string& real, std::string_view text, const OldFile& old) {
  BackupRecord record;
  record.file = real;
  record.device = static_cast<uint64_t>(st.st_dev);
  record.inode = static_cast<uint64_t>(st.st_ino);
  record.bytes = text.size();
  record.digest = Fnv1a64(text);
  ::clock_gettime(CLOCK_REALTIME, &record.saved);
  record.hasPlan = true;
  record.from = old.size;
  if (old.known) {
    for (size_t at = 0; at < old.bytes.size(); at += kBlock) {
      record.blocks.push_back(Fnv1a64(std::string_view(old.bytes).substr(at, kBlock)));
    }
  }
  if (!text.empty()) {
    // The last block the save writes keeps, beyond the text's end, what the
    // file held there until the file is cut to its new length.
    const size_t begin = (text.size() - 1) / kBlock * kBlock;
    const uint64_t blockEnd = begin + kBlock;
    std::string last(text.substr(begin));
    const bool oldBeyond = old.size > text.size() && blockEnd > text.size();
    if (oldBeyond && old.known) last += old.bytes.substr(text.size(), std::min<uint64_t>(blockEnd, old.size) - text.size());
    if (!oldBeyond || old.known) record.last = Fnv1a64(last);
  }
  std::string out(text);
  out += RecordLine(record);
  return out;
}

// Whether `file` is what a save in place of `text` under `record`, cut off
// at some point, leaves (qmx::os::RewriteInPlace): a length between the
// lengths before and after the save, and every block either as the file
// held it when the save began or as the save writes it, but for the first
// byte, which is a NUL from the save's first write to its last.
bool IsCutOfSave(const std::string& file, const BackupRecord& record, std::string_view text) {
  if (!record.hasPlan) return false;
  const uint64_t size = file.size(), newLength = text.size();
  if (size < std::min(record.from, newLength) || size > std::max(record.from, newLength)) return false;
  const uint64_t lastBlock = newLength == 0 ? UINT64_MAX : (newLength - 1) / kBlock;
  // Block i as the save found it or writes it, its first byte `first` when
  // given.
  auto fits = [&](uint64_t i, std::string block) {
    const uint64_t begin = i * kBlock;
    if (begin < newLength && block == text.substr(begin, kBlock)) return true;
    const uint64_t digest = Fnv1a64(block);
    if (i == lastBlock && record.last && digest == *record.last) return true;
    return i < record.blocks.size() && block.size() == std::min<uint64_t>(kBlock, record.from - begin) &&
           digest == record.blocks[i];
  };
  for (uint64_t i = 0; i * kBlock < size; ++i) {
    std::string block = file.substr(i * kBlock, kBlock);
    if (i == 0 && block[0] == '\0') {
      // The mark of a save under way: the first byte was any.
      bool any = false;
      for (int first = 0; first < 256 && !any; ++first) {
        block[0] = static_cast<char>(first);
        any = fits(0, block);
      }
      if (!any) return false;
    } else if (!fits(i, std::move(block))) {
      return false;
    }
  }
  return true;
}

// A backup read whole: its record, and the text before it when that is
// whole (its length and digest) and loads.
struct ReadBackup {
  BackupRecord record;
  std::string text;
};

// Whether a text already read loads as an XML document.
bool TextLoads(const std::string& text) {
  try {
    (void)xml::Document::LoadText(text);
    return true;
  } catch (const xml::XmlError&) {
    return false;
  }
}

std::optional<ReadBackup> ReadWholeBackup(const std::string& backup, std::uint64_t loadLimit) {
  std::string bytes;
  if (ReadWholeFile(backup, BackupLimit(loadLimit), bytes) != 1) return std::nullopt;
  size_t length = 0;
  std::optional<BackupRecord> record = ParseRecord(bytes, length);
  if (!record || record->bytes != length || length > loadLimit) return std::nullopt;
  bytes.resize(length);
  if (Fnv1a64(bytes) != record->digest || !TextLoads(bytes)) return std::nullopt;
  return ReadBackup{std::move(*record), std::move(bytes)};
}

// Once a save holds the file, no backup may stand for an older one. One
// that cannot be removed still does not stand in: the file is no cut of
// its save any more.
void RemoveBackups(const std::vector<std::string>& backups) {
  for (const std::string& backup : backups) ::unlink(backup.c_str());
}

struct OpenFile {
  std::string path;
  int fd = -1;
  int error = 0;
};

// Closes a descriptor when it goes.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// The first backup place that can be opened for writing, made when
// missing; when none can, the first place with the reason it gave.
OpenFile OpenBackup(const std::string& file, const std::vector<std::string>& backups) {
  const fs::path cache = os::UserCacheFolder();
  OpenFile first{backups.empty() ? file : backups.front(), -1, ENOENT};
  bool failed = false;
  for (const std::string& candidate : backups) {
    int error = 0;
    if (os::FolderOf(candidate) == cache) error = -os::MakePrivateFolder(cache);
    if (error == 0) {
      const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd >= 0) return {candidate, fd, 0};
      error = errno;
    }
    if (!failed) first = {candidate, -1, error};
    failed = true;
  }
  return first;
}

// The file as a save in place finds it: read whole when it may be read and
// is no larger than `limit`.
OldFile ReadOld(int fd, bool readable, std::uint64_t limit) {
  OldFile old;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return old;
  old.size = static_cast<uint64_t>(st.st_size);
  if (!readable || old.size > limit) return old;
  old.bytes.resize(old.size);
  for (size_t done = 0; done < old.bytes.size();) {
    const ssize_t n = ::pread(fd, old.bytes.data() + done, old.bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return OldFile{old.size, false, {}};
    done += static_cast<size_t>(n);
  }
  old.known = true;
  return old;
}

SaveOutcome RewriteInPlaceWithBackup(const std::string& path, std::string_view bytes, const SavePolicy& policy) {
  const fs::path target = os::FollowLinks(path);
  // Read as well as written: the backup's record says how the file stood
  // when the save began.
  bool readable = true;
  int fd = ::open(target.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0 && errno == EACCES) {
    readable = false;
    fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  }
  if (fd < 0) return Failed(Failure::kOpen, path, errno);
  const FdCloser closeFile{fd};
  OpenFile backup = OpenBackup(path, policy.backups);
  if (backup.fd < 0) return Failed(Failure::kOpen, backup.path, backup.error);
  const FdCloser closeBackup{backup.fd};

  OldFile old = ReadOld(fd, readable, policy.loadLimit);
  // The bytes just read are judged, not the file read once more.
  if (old.known && !TextLoads(old.bytes)) {
    // A cut of an earlier save in place: that save is completed first, under
    // its own backup, which stands in for the file at every moment of it.
    // (A broken file that is no such cut was kept aside by the caller.)
    if (const std::optional<StandIn> standIn = FindStandIn(path, policy.backups, policy.loadLimit)) {
      bool touched = false;
      if (const int error = os::RewriteInPlace(fd, standIn->text, &touched); error != 0) {
        SaveOutcome failed = Failed(Failure::kWrite, path, error);
        if (touched) failed.wholeCopy = standIn->backup;
        return failed;
      }
      old.bytes = standIn->text;
      old.size = old.bytes.size();
    }
  }

  struct stat st {};
  ::fstat(fd, &st);
  const std::string backupBytes = BackupBytes(st, RealPath(target.string()), bytes, old);
  int error = os::RewriteInPlace(backup.fd, backupBytes);
  // A backup made now must be found after a power failure too.
  if (error == 0) error = os::SyncFolder(os::FolderOf(backup.path));
  if (error != 0) {
    // The file was not touched: no backup of a save that never reached it.
    ::unlink(backup.path.c_str());
    return Failed(Failure::kWrite, backup.path, error);
  }
  bool touched = false;
  error = os::RewriteInPlace(fd, bytes, &touched);
  if (error != 0) {
    SaveOutcome failed = Failed(Failure::kWrite, path, error);
    // Cut part-way, the file is a cut of this save, and the backup holds
    // it whole; refused before any byte changed (a disk without room), the
    // file is as it was and needs no backup.
    if (touched) failed.wholeCopy = backup.path;
    else ::unlink(backup.path.c_str());
    return failed;
  }
  RemoveBackups(policy.backups);
  return {};
}

// Refused where opening the file for writing would be refused: the errno it
// would give, or 0.
int RefusedForWriting(const fs::path& target, bool exists, const struct stat& old) {
  const std::string& name = target.native();
  if (name.empty()) return ENOENT;
  if (name.back() == '/' || (exists && S_ISDIR(old.st_mode))) return EISDIR;
  if (exists && S_ISREG(old.st_mode) && ::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) != 0) return errno;
  return 0;
}

// The file's name cut to at most `limit` bytes, never inside a character.
std::string ShortName(const std::string& name, size_t limit) {
  if (name.size() <= limit) return name;
  size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return name.substr(0, cut);
}

// Copies the file `from` into the new file `to` (made, never over one that
// is there), flushed with its folder: 0, or the errno (EEXIST: taken).
int CopyInto(const fs::path& from, const fs::path& to, mode_t mode) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return errno;
  const FdCloser closeIn{in};
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  if (out < 0) return errno;
  int error = 0;
  {
    const FdCloser closeOut{out};
    char buffer[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(in, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error = n < 0 ? errno : 0;
        break;
      }
      for (ssize_t done = 0; done < n && error == 0;) {
        const ssize_t written = ::write(out, buffer + done, static_cast<size_t>(n - done));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) error = written < 0 ? errno : EIO;
        else done += written;
      }
      if (error != 0) break;
    }
    if (error == 0 && ::fsync(out) != 0) error = errno;
  }
  if (error == 0) error = os::SyncFolder(os::FolderOf(to));
  if (error != 0) ::unlink(to.c_str());
  return error;
}

// Whether a save must keep the file in its way aside first: it is there,
// may be read, does not load, and is no cut of the program's own save in
// place. `cause` says why it does not load.
bool BrokenAndNoCutOfOurs(const std::string& path, const fs::path& target, const struct stat& old,
                          const SavePolicy& policy, std::string* cause) {
  if (policy.loadLimit == 0 || !S_ISREG(old.st_mode) || ReadRefusal(target.string()) != 0) return false;
  if (LoadsAsXml(target.string(), policy.loadLimit, cause)) return false;
  return !FindStandIn(path, policy.backups, policy.loadLimit).has_value();
}

}  // namespace

std::string SaveOutcome::Cause() const {
  if (!cause.empty()) return cause;
  return error != 0 ? std::strerror(error) : std::string();
}

SaveOutcome WriteSafely(const std::string& path, std::string_view bytes, const SavePolicy& policy) {
  const fs::path target = os::FollowLinks(path);
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (const int refused = RefusedForWriting(target, exists, old); refused != 0) return Failed(Failure::kOpen, path, refused);

  // What does not load and is no cut of a save in place of this program's
  // own (a hand edit, another program's cut write) is kept before anything
  // writes over it or takes its place.
  SaveOutcome kept;
  if (exists && BrokenAndNoCutOfOurs(path, target, old, policy, &kept.brokenCause)) {
    int error = 0;
    kept.keptAside = KeepAside(target.string(), &error);
    if (kept.keptAside.empty()) {
      return Failed(Failure::kWrite, path, error,
              StrFormat("The file in its place does not load and cannot be kept aside: %s", std::strerror(error)));
    }
  }
  auto with = [&kept](SaveOutcome outcome) {
    outcome.keptAside = kept.keptAside;
    outcome.brokenCause = kept.brokenCause;
    return outcome;
  };
  // A link whose folder is not there names where it leads.
  auto notThere = [&](int error) {
    SaveOutcome outcome = Failed(Failure::kOpen, path, error);
    if (error == ENOENT && target != fs::path(path)) {
      outcome.cause = StrFormat("%s: the link leads to %s", std::strerror(error), target.c_str());
    }
    return with(outcome);
  };

  const os::ReplaceResult result = os::ReplaceFile(target, bytes);
  if (result.replaced()) RemoveBackups(policy.backups);
  // A device or a pipe was written into, never replaced: nothing to fall back on.
  const bool special = exists && !S_ISREG(old.st_mode) && !S_ISDIR(old.st_mode);
  const bool never = special || policy.inPlace == SavePolicy::InPlace::kNever;
  const bool anyRefusal = !never && policy.inPlace == SavePolicy::InPlace::kWhenNotReplaceable;
  switch (result.failed) {
    case os::ReplaceStep::kNone:
      return with({});
    case os::ReplaceStep::kCreate:
      if (!never && (anyRefusal || (exists && (result.error == EACCES || result.error == EPERM)))) {
        SaveOutcome outcome = RewriteInPlaceWithBackup(path, bytes, policy);
        if (outcome.failure == Failure::kOpen && outcome.path == path) return notThere(outcome.error);
        return with(outcome);
      }
      return notThere(result.error);
    case os::ReplaceStep::kRename:
      if (anyRefusal) return with(RewriteInPlaceWithBackup(path, bytes, policy));
      return with(Failed(Failure::kWrite, path, result.error));
    case os::ReplaceStep::kWrite:
      return with(Failed(Failure::kWrite, path, result.error));
    case os::ReplaceStep::kSyncFolder:
      if (policy.folderSync == SavePolicy::FolderSync::kIsNoFailure) return with({});
      return with(Failed(Failure::kWrite, os::FolderOf(result.target).string(), result.error));
  }
  return with(Failed(Failure::kWrite, path, EIO));
}

SavePolicy ExportSavePolicy() {
  return {.inPlace = SavePolicy::InPlace::kNever,
          .backups = {},
          .loadLimit = 0,
          .folderSync = SavePolicy::FolderSync::kIsNoFailure};
}

int SaveFile(const std::string& path, std::string_view bytes, const SavePolicy& policy) {
  const SaveOutcome outcome = WriteSafely(path, bytes, policy);
  if (!outcome.keptAside.empty()) {
    PostLog(kLogError, kLogSource,
            StrFormat("[Warning] The file %s does not load (%s). It is kept as %s before the save writes over it.",
                      path.c_str(), outcome.brokenCause.c_str(), outcome.keptAside.c_str()));
  }
  switch (outcome.failure) {
    case Failure::kNone:
      return 1;
    case Failure::kOpen:
      ReportOpenForSaveFailure(outcome.path, outcome.Cause());
      return 0;
    case Failure::kWrite:
      ReportSaveFailure(outcome.path, outcome.Cause(), outcome.wholeCopy);
      return 0;
  }
  return 0;
}

std::string CacheBackupPath(const std::string& file) {
  const fs::path real = RealPath(file);
  return (os::UserCacheFolder() /
          (ShortName(real.filename().string(), 100) + "." + PathDigest(real.string()) + ".bak"))
      .string();
}

std::string RealPath(const std::string& file) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(os::FollowLinks(file), ec);
  const fs::path real = fs::weakly_canonical(absolute, ec);
  return (ec ? absolute.lexically_normal() : real).string();
}

std::optional<StandIn> FindStandIn(const std::string& file, const std::vector<std::string>& backups,
                                   std::uint64_t loadLimit) {
  const std::string real = RealPath(file);
  struct stat st {};
  if (::stat(real.c_str(), &st) != 0) return std::nullopt;
  std::string bytes;
  if (ReadWholeFile(real, loadLimit, bytes) != 1) return std::nullopt;
  std::optional<StandIn> best;
  for (const std::string& backup : backups) {
    std::optional<ReadBackup> read = ReadWholeBackup(backup, loadLimit);
    if (!read) continue;
    const BackupRecord& record = read->record;
    if (record.file != real || record.device != static_cast<uint64_t>(st.st_dev) ||
        record.inode != static_cast<uint64_t>(st.st_ino) || !IsCutOfSave(bytes, record, read->text)) {
      continue;
    }
    if (!best || Later(record.saved, best->saved)) best = StandIn{backup, std::move(read->text), record.saved};
  }
  return best;
}

std::optional<StandIn> FindBackupToOffer(const std::string& file, const std::vector<std::string>& backups,
                                         std::uint64_t loadLimit) {
  const std::string real = RealPath(file);
  std::optional<StandIn> best;
  for (const std::string& backup : backups) {
    std::optional<ReadBackup> read = ReadWholeBackup(backup, loadLimit);
    if (!read || read->record.file != real) continue;
    if (!best || Later(read->record.saved, best->saved)) {
      best = StandIn{backup, std::move(read->text), read->record.saved};
    }
  }
  return best;
}

std::string BackupText(const std::string& file, std::string_view text) {
  const std::string real = RealPath(file);
  struct stat st {};
  if (::stat(real.c_str(), &st) != 0) return std::string(text);
  OldFile old;
  old.size = static_cast<uint64_t>(st.st_size);
  old.known = ReadWholeFile(real, std::max<std::uint64_t>(old.size, 1), old.bytes) == 1;
  return BackupBytes(st, real, text, old);
}

std::string KeepAside(const std::string& file, int* error) {
  const fs::path source = os::FollowLinks(file);
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0) {
    *error = errno;
    return {};
  }
  auto name = [](const std::string& stem, int n) {
    return n == 1 ? stem + ".broken" : stem + ".broken." + std::to_string(n);
  };
  constexpr int kNames = 100;
  // Beside the file, under its own name.
  int failed = 0;
  for (int n = 1; n <= kNames; ++n) {
    const fs::path kept = name(source.string(), n);
    failed = CopyInto(source, kept, st.st_mode & 0666);
    if (failed == 0) return kept.string();
    if (failed != EEXIST) break;
  }
  // In the user's private cache folder, under a short name of its own.
  const fs::path cache = os::UserCacheFolder();
  if (const int made = os::MakePrivateFolder(cache); made != 0) {
    *error = failed != 0 && failed != EEXIST ? failed : -made;
    return {};
  }
  const std::string real = RealPath(source.string());
  const std::string stem =
      (cache / (ShortName(fs::path(real).filename().string(), 100) + "." + PathDigest(real))).string();
  for (int n = 1; n <= kNames; ++n) {
    const fs::path kept = name(stem, n);
    failed = CopyInto(source, kept, 0600);
    if (failed == 0) return kept.string();
    if (failed != EEXIST) break;
  }
  *error = failed;
  return {};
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
