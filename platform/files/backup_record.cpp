#include "platform/files/backup_record.h"

#include "common/Utility.h"
#include "common/WholeFile.h"
#include "platform/files/in_place.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <system_error>
#include <vector>

namespace qmx::os {

std::uint64_t Fnv1a64(std::string_view bytes) {
  uint64_t hash = 14695981039346656037ull;
  for (const unsigned char c : bytes) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

namespace {

// ---- the backup's record ----------------------------------------------------
//
// The backup's last line, an XML comment after the document, so that the
// backup still opens as the file it backs up:
// "<!-- qmx410tools backup: file=<real path> device=<n> inode=<n>
// saved=<s>.<ns> bytes=<n> fnv1a64=<hex> from=<n> blocks=<hex>,... last=<hex>
// room=<hex> -->" and CR LF. The path is percent-encoded: a comment may hold
// no "--", and the document's encoding is not the path's. `from` is the
// file's length when the save began, `blocks` the digests of its blocks of
// kRewriteBlock bytes then ("-": not read), `last` the digest of the new
// text's last block as the save writes it, over what the file held beyond
// the new text's end in that block ("-": not known), `room` the digest of
// the block the old end falls in once the room of a growing save is made,
// old up to the old end and new beyond it ("-": none, or not known).
// Records of earlier versions end after the digest (they name their file
// but cannot show a file to be a cut of their save) or after `last`.

constexpr std::string_view kRecordStart = "<!-- qmx410tools backup: ";
constexpr std::string_view kRecordEnd = " -->\r\n";
// Room for the record beyond the text's own bound and its blocks (a path of
// PATH_MAX bytes, each encoded).
constexpr std::uint64_t kRecordLimit = 16 * 1024;
constexpr size_t kBlock = kRewriteBlock;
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
  std::optional<uint64_t> room;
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
         StrFormat("file=%s device=%llu inode=%llu saved=%lld.%09ld bytes=%llu fnv1a64=%s from=%llu blocks=%s last=%s "
                   "room=%s",
                   EncodePath(r.file).c_str(), static_cast<unsigned long long>(r.device),
                   static_cast<unsigned long long>(r.inode), static_cast<long long>(r.saved.tv_sec),
                   static_cast<long>(r.saved.tv_nsec), static_cast<unsigned long long>(r.bytes),
                   Hex(r.digest).c_str(), static_cast<unsigned long long>(r.from),
                   blocks.empty() ? "-" : blocks.c_str(), r.last ? Hex(*r.last).c_str() : "-",
                   r.room ? Hex(*r.room).c_str() : "-") +
         std::string(kRecordEnd);
}

// A block digest, or "-" for none.
bool ParseDigest(std::string_view text, std::optional<uint64_t>& digest) {
  if (text == "-") return true;
  uint64_t value = 0;
  if (!ParseNumber(text, value, 16)) return false;
  digest = value;
  return true;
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
  if (!ParseDigest(last, record.last)) return false;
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
  if (fields.size() != 6 && fields.size() != 9 && fields.size() != 10) return std::nullopt;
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
  if (fields.size() >= 9) {
    const auto from = FieldValue(fields[6], "from"), blocks = FieldValue(fields[7], "blocks"),
               last = FieldValue(fields[8], "last");
    if (!from || !blocks || !last || !ParsePlan(*from, *blocks, *last, record)) return std::nullopt;
  }
  if (fields.size() == 10) {
    const auto room = FieldValue(fields[9], "room");
    if (!room || !ParseDigest(*room, record.room)) return std::nullopt;
  }
  record.file = std::move(*path);
  record.saved.tv_sec = static_cast<std::time_t>(seconds);
  textLength = start;
  return record;
}

bool Later(const std::timespec& a, const std::timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

}  // namespace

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
  // Where the room of a growing save is made beyond the old end, the block
  // the old end falls in is old up to it and new beyond it.
  if (old.known && old.size < text.size() && old.size % kBlock != 0) {
    const size_t begin = old.size / kBlock * kBlock;
    record.room = Fnv1a64(old.bytes.substr(begin) + std::string(text.substr(old.size, begin + kBlock - old.size)));
  }
  std::string out(text);
  out += RecordLine(record);
  return out;
}

namespace {

// Whether `file` is what a save in place of `text` under `record`, cut off
// at some point, leaves (RewriteInPlace): a length between the lengths
// before and after the save, and every block either as the file held it
// when the save began, or as the save writes it, or as the room of a
// growing save leaves the block the old end falls in, but for the first
// byte, which is a NUL from the mark of the save to its last write.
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
    if (i == record.from / kBlock && record.room && digest == *record.room) return true;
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

std::optional<ReadBackup> ReadWholeBackup(const std::string& backup, const SavePolicy& policy) {
  std::string bytes;
  if (ReadWholeFile(backup, BackupLimit(policy.loadLimit), bytes) != 1) return std::nullopt;
  size_t length = 0;
  std::optional<BackupRecord> record = ParseRecord(bytes, length);
  if (!record || record->bytes != length || length > policy.loadLimit) return std::nullopt;
  bytes.resize(length);
  if (Fnv1a64(bytes) != record->digest || !policy.loads || !policy.loads(bytes, nullptr)) return std::nullopt;
  return ReadBackup{std::move(*record), std::move(bytes)};
}

// The later of the policy's backups that `takes` takes.
template <typename Takes>
std::optional<StandIn> LatestBackup(const SavePolicy& policy, const Takes& takes) {
  std::optional<StandIn> best;
  for (const std::string& backup : policy.backups) {
    std::optional<ReadBackup> read = ReadWholeBackup(backup, policy);
    if (!read || !takes(*read)) continue;
    if (!best || Later(read->record.saved, best->saved)) {
      best = StandIn{backup, std::move(read->text), read->record.saved};
    }
  }
  return best;
}

}  // namespace

std::optional<StandIn> CutOfOwnSave(const std::string& real, const struct stat& st, const std::string& bytes,
                                    const SavePolicy& policy) {
  return LatestBackup(policy, [&](const ReadBackup& read) {
    const BackupRecord& record = read.record;
    return record.file == real && record.device == static_cast<uint64_t>(st.st_dev) &&
           record.inode == static_cast<uint64_t>(st.st_ino) && IsCutOfSave(bytes, record, read.text);
  });
}

std::optional<StandIn> FindStandIn(const std::string& file, const SavePolicy& policy) {
  const std::string real = RealPath(file);
  struct stat st {};
  std::string bytes;
  if (::stat(real.c_str(), &st) != 0 || ReadWholeFile(real, policy.loadLimit, bytes) != 1) return std::nullopt;
  return CutOfOwnSave(real, st, bytes, policy);
}

std::optional<StandIn> FindBackupToOffer(const std::string& file, const SavePolicy& policy) {
  const std::string real = RealPath(file);
  return LatestBackup(policy, [&](const ReadBackup& read) { return read.record.file == real; });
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

}  // namespace qmx::os
