/*
 * Checks a zip package held in memory and probes a folder for free room. CheckPackage finds the
 * end record, walks the central directory into Entry records, and hands each to CheckEntry.
 * CheckEntry finds the entry's data through its local header and passes each decoded chunk to one
 * lambda, which updates the CRC, counts the bytes and feeds an XmlStream for XML parts. The first
 * failure comes back as a PackageCheck, and later entries are not read. ProbeRoom is separate: it
 * writes zeros into a file that has no name and reports the errno of the first failure.
 */
#include "platform/report/xlsx_package.h"

#include <fcntl.h>
#include <unistd.h>

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace qmx::report {
namespace {

// Each record starts with one of these signatures. The sizes cover only the fixed part of a
// record, before its variable name, extra and comment fields.
constexpr uint32_t kEndOfDirectory = 0x06054b50;
constexpr uint32_t kDirectoryEntry = 0x02014b50;
constexpr uint32_t kLocalHeader = 0x04034b50;
constexpr size_t kEndOfDirectorySize = 22;
constexpr size_t kDirectoryEntrySize = 46;
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kLongestComment = 0xffff;
constexpr size_t kInflateChunk = 64 * 1024;

// Reads little-endian values with no bounds check. Every caller must first prove that at+1 (or
// at+3 for Le32) lies inside b.
uint16_t Le16(std::string_view b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}
uint32_t Le32(std::string_view b, size_t at) { return Le16(b, at) | (static_cast<uint32_t>(Le16(b, at + 2)) << 16); }

bool EndsWith(const std::string& text, std::string_view end) { return text.ends_with(end); }

// partBytes stays 0 unless the failure came after some of the entry's data was decoded.
PackageCheck Broken(std::string part, std::string why, uint64_t bytes = 0) {
  return {false, std::move(part), std::move(why), bytes};
}

// The first error the parser raises, as its text without the line end.
void KeepFirstError(void* data, xmlErrorPtr error) {
  // Only the first message is kept. Later errors return early because first is no longer empty.
  auto* first = static_cast<std::string*>(data);
  if (!first->empty() || !error || !error->message) return;
  *first = error->message;
  while (!first->empty() && (first->back() == '\n' || first->back() == ' ')) first->pop_back();
}

// A well-formedness check fed in pieces, keeping no tree.
class XmlStream {
public:
  // The handler is zeroed and marked as SAX2 with only serror set, so no callback builds a tree.
  // error_ is the user data that KeepFirstError writes into. NONET keeps the parser off the
  // network, and the other two options silence libxml2's own error printing.
  explicit XmlStream(const std::string& name) {
    xmlInitParser();
    sax_.initialized = XML_SAX2_MAGIC;
    sax_.serror = KeepFirstError;
    ctxt_ = xmlCreatePushParserCtxt(&sax_, &error_, nullptr, 0, name.c_str());
    if (ctxt_) xmlCtxtUseOptions(ctxt_, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  }
  ~XmlStream() {
    if (ctxt_) xmlFreeParserCtxt(ctxt_);
  }
  XmlStream(const XmlStream&) = delete;
  XmlStream& operator=(const XmlStream&) = delete;

  // Returns false when the parser rejects the chunk or once any error has been recorded. A null
  // context always fails, and why() then says so.
  bool Feed(const char* bytes, size_t size) {
    if (!ctxt_) return false;
    // The parser takes an int's worth at a time; the chunks are far smaller.
    return xmlParseChunk(ctxt_, bytes, static_cast<int>(size), 0) == 0 && error_.empty();
  }
  // The document ended: true when it was whole, else the reason in why().
  bool Finish() {
    if (!ctxt_) return false;
    // The terminate flag makes the parser check that the document has really ended, so a part cut
    // off mid-element fails here even if every chunk was accepted.
    const int result = xmlParseChunk(ctxt_, nullptr, 0, 1);
    return result == 0 && ctxt_->wellFormed && error_.empty();
  }
  std::string why() const {
    if (!ctxt_) return "the XML parser could not be made";
    return error_.empty() ? "not a whole XML document" : error_;
  }

private:
  xmlSAXHandler sax_{};
  xmlParserCtxtPtr ctxt_ = nullptr;
  std::string error_;
};

// These values come from the central directory. method 0 is stored and 8 is deflated; packed is
// the compressed length, size the inflated length, and offset where the local header starts.
struct Entry {
  std::string name;
  uint16_t method = 0;
  uint32_t crc = 0;
  uint32_t packed = 0;
  uint32_t size = 0;
  uint32_t offset = 0;
};

// Inflates (or copies) one entry's data, checking its size and CRC and, for
// an XML part, that it parses to its end.
PackageCheck CheckEntry(std::string_view zip, const Entry& e) {
  // The offset is compared before anything is subtracted from it, so the unsigned subtraction
  // cannot wrap.
  if (e.offset > zip.size() || zip.size() - e.offset < kLocalHeaderSize || Le32(zip, e.offset) != kLocalHeader)
    return Broken(e.name, "its local header is missing");
  // The local header's own name and extra lengths (at +26 and +28) place the data. For example,
  // offset 0 with a 19-byte name and no extra field puts the data at 49.
  const size_t dataAt = e.offset + kLocalHeaderSize + Le16(zip, e.offset + 26) + Le16(zip, e.offset + 28);
  if (dataAt > zip.size() || zip.size() - dataAt < e.packed) return Broken(e.name, "its data is cut short");
  const std::string_view data = zip.substr(dataAt, e.packed);
  const bool xml = EndsWith(e.name, ".xml") || EndsWith(e.name, ".rels");
  std::unique_ptr<XmlStream> parser = xml ? std::make_unique<XmlStream>(e.name) : nullptr;
  uLong crc = crc32(0L, Z_NULL, 0);
  uint64_t inflated = 0;
  // Returns false only when the parser rejects a chunk. The CRC and byte count are updated either
  // way, so partBytes reports what was decoded up to the failure.
  auto take = [&](const char* bytes, size_t n) {
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes), static_cast<uInt>(n));
    inflated += n;
    return !parser || parser->Feed(bytes, n);
  };
  if (e.method == 0) {
    // Stored data is fed in 64 KiB slices. An empty entry is not fed at all.
    for (size_t at = 0; at < data.size(); at += kInflateChunk) {
      const size_t n = std::min(kInflateChunk, data.size() - at);
      if (!take(data.data() + at, n)) return Broken(e.name, parser->why(), inflated);
    }
  } else if (e.method == 8) {
    z_stream z{};
    // A negative window size selects raw deflate with no zlib header, which is how zip stores it.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return Broken(e.name, "it cannot be inflated");
    std::vector<char> out(kInflateChunk);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    int status = Z_OK;
    // The loop ends on any status other than Z_OK. When the input runs out before the stream ends,
    // inflate reports a buffer error and ended stays false.
    while (status == Z_OK) {
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      status = inflate(&z, Z_NO_FLUSH);
      const size_t n = out.size() - z.avail_out;
      if ((status == Z_OK || status == Z_STREAM_END) && n > 0 && !take(out.data(), n)) {
        inflateEnd(&z);
        return Broken(e.name, parser->why(), inflated);
      }
    }
    // Bytes left over after the end of the stream also count as not whole.
    const bool ended = status == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    if (!ended) return Broken(e.name, "its compressed data is not whole", inflated);
  } else {
    return Broken(e.name, "it is packed in a way not written here (" + std::to_string(e.method) + ")");
  }
  // Size and CRC are checked only after all the data has been decoded. The parser's end check
  // comes last.
  if (inflated != e.size) return Broken(e.name, "its size is not the one its entry gives", inflated);
  if (crc != e.crc) return Broken(e.name, "its CRC is not the one its entry gives", inflated);
  if (parser && !parser->Finish()) return Broken(e.name, parser->why(), inflated);
  return {true, {}, {}, inflated};
}

}  // namespace

PackageCheck CheckPackage(std::string_view zip, int sheets) {
  if (zip.size() < kEndOfDirectorySize) return Broken({}, "the package is cut short");
  // The end record: the last one, at most a comment's length before the end.
  size_t end = std::string_view::npos;
  const size_t lowest = zip.size() > kEndOfDirectorySize + kLongestComment
                            ? zip.size() - kEndOfDirectorySize - kLongestComment
                            : 0;
  // Searches backward from size-22 down to lowest, lowest included, so the last matching record
  // wins. A match must also have its comment length at +20 end exactly at the end of the zip.
  for (size_t at = zip.size() - kEndOfDirectorySize + 1; at-- > lowest;) {
    if (Le32(zip, at) == kEndOfDirectory && at + kEndOfDirectorySize + Le16(zip, at + 20) == zip.size()) {
      end = at;
      break;
    }
  }
  if (end == std::string_view::npos) return Broken({}, "the package has no directory");
  // The directory's entry count is at +10, its size at +12 and its offset at +16.
  const uint16_t count = Le16(zip, end + 10);
  const uint32_t directorySize = Le32(zip, end + 12);
  const uint32_t directoryAt = Le32(zip, end + 16);
  // The directory must lie wholly before the end record.
  if (directoryAt > end || end - directoryAt < directorySize) return Broken({}, "the package's directory is not whole");

  std::vector<Entry> entries;
  size_t at = directoryAt;
  for (uint16_t i = 0; i < count; ++i) {
    // Every entry is 46 fixed bytes followed by its name, extra field and comment. The lengths of
    // all three are checked against the room left before the name is read.
    if (end - at < kDirectoryEntrySize || Le32(zip, at) != kDirectoryEntry)
      return Broken({}, "the package's directory is not whole");
    Entry e;
    e.method = Le16(zip, at + 10);
    e.crc = Le32(zip, at + 16);
    e.packed = Le32(zip, at + 20);
    e.size = Le32(zip, at + 24);
    const size_t nameLength = Le16(zip, at + 28);
    const size_t rest = nameLength + Le16(zip, at + 30) + Le16(zip, at + 32);
    e.offset = Le32(zip, at + 42);
    if (end - at - kDirectoryEntrySize < rest) return Broken({}, "the package's directory is not whole");
    e.name = std::string(zip.substr(at + kDirectoryEntrySize, nameLength));
    at += kDirectoryEntrySize + rest;
    entries.push_back(std::move(e));
  }

  // Names are collected only from entries that checked whole. A duplicate name counts once.
  std::set<std::string> names;
  for (const Entry& e : entries) {
    PackageCheck checked = CheckEntry(zip, e);
    if (!checked.whole) return checked;
    names.insert(e.name);
  }
  for (const char* required : {"[Content_Types].xml", "xl/workbook.xml"}) {
    if (!names.count(required)) return Broken(required, "the part is missing");
  }
  // Sheets are numbered from 1. A sheets count of 0 or below requires no sheet parts.
  for (int n = 1; n <= sheets; ++n) {
    const std::string sheet = "xl/worksheets/sheet" + std::to_string(n) + ".xml";
    if (!names.count(sheet)) return Broken(sheet, "the part is missing");
  }
  return {true, {}, {}, 0};
}

int ProbeRoom(const std::filesystem::path& folder, std::uint64_t bytes) {
  // O_TMPFILE makes a file with no name in the folder, so its space is freed as soon as it is
  // closed.
  int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // A file system without nameless files: a named one, removed at once.
    std::string name = (folder / ".qmx-probe.XXXXXX").string();
    // mkostemp fills in the X's. The name is unlinked at once, so the space is still freed when
    // the file is closed.
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.c_str());
  }
  if (fd < 0) return errno;
  static const std::vector<char> zeros(kInflateChunk, '\0');
  int error = 0;
  // Short writes advance done and EINTR is retried. A write that returns 0 becomes EIO so the loop
  // cannot spin. After the loop, fsync's EINVAL is ignored for files that cannot be synced.
  for (std::uint64_t done = 0; done < bytes && error == 0;) {
    const size_t n = static_cast<size_t>(std::min<std::uint64_t>(zeros.size(), bytes - done));
    const ssize_t written = ::write(fd, zeros.data(), n);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) error = written < 0 ? errno : EIO;
    else done += static_cast<std::uint64_t>(written);
  }
  // A file system that takes the bytes into its cache may refuse them only here.
  if (error == 0 && ::fsync(fd) != 0 && errno != EINVAL) error = errno;
  ::close(fd);
  // Returns 0 only when every byte was written and flushed.
  return error;
}

}  // namespace qmx::report
