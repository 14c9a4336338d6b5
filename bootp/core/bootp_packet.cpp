/*
 * Reads the few fields the server uses from a BOOTP request and writes the fixed 300-byte reply
 * and reset packets at the standard BOOTP offsets. Address texts from the lists become bytes
 * through converters that never fail, while ParseMac is the strict check for typed MACs. The
 * transaction id travels as decimal text from TransactionIdText to TransactionIdFromText, so a
 * reply carries the request's xid in its original byte order.
 */
#include "bootp/core/bootp_packet.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace qmx::plenvar {
namespace {

// The low 8 bits of a decimal text read as atoi reads it (no overflow: the
// low bits of a sum do not depend on the carries above them).
uint8_t DecimalLowByte(const std::string& part) {
  size_t i = 0;
  while (i < part.size() && std::isspace(static_cast<unsigned char>(part[i]))) ++i;
  bool negative = false;
  if (i < part.size() && (part[i] == '+' || part[i] == '-')) {
    negative = part[i] == '-';
    ++i;
  }
  uint64_t value = 0;
  for (; i < part.size() && std::isdigit(static_cast<unsigned char>(part[i])); ++i) {
    value = value * 10 + static_cast<uint64_t>(part[i] - '0');
  }
  // Two's complement of the digits read: "-1" gives 255, and "300" gives 300 & 0xFF = 44.
  if (negative) value = ~value + 1;
  return static_cast<uint8_t>(value & 0xFF);
}

// Parts past the N-th are dropped and missing ones stay 0: "10.0.0.1.5" gives 10,0,0,1 and "10.0"
// gives 10,0,0,0; an empty text is one empty part, read as 0.
template <size_t N, typename Convert>
std::array<uint8_t, N> SplitToBytes(const std::string& text, char separator, Convert convert) {
  std::array<uint8_t, N> out{};
  size_t filled = 0;
  std::string part;
  for (char c : text) {
    if (c == separator) {
      if (filled < N) out[filled++] = convert(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (filled < N) out[filled] = convert(part);
  return out;
}

bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The array's operator[] does no check, so offset + count must stay within the 300 bytes.
void Put(BootpPacket& p, size_t offset, const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) p[offset + i] = bytes[i];
}

}  // namespace

std::string BootpRequest::TransactionIdText() const {
  char text[16];
  std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(xid));
  return text;
}

std::string BootpRequest::MacText() const { return FormatMac(chaddr); }

std::string BootpRequest::ClientAddressText() const {
  // A first byte of 0 counts as no address, so 0.x.x.x shows as empty.
  if (ciaddr[0] == 0) return {};
  char text[20];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", ciaddr[0], ciaddr[1], ciaddr[2], ciaddr[3]);
  return text;
}

std::optional<BootpRequest> ParseBootpRequest(const uint8_t* data, size_t size) {
  if (data == nullptr || size < kBootpRequestMinSize) return std::nullopt;
  BootpRequest r;
  r.op = data[0];
  r.htype = data[1];
  // Least significant byte first; BuildBootpReply writes it back in the same order, so the device
  // sees its own xid.
  r.xid = static_cast<uint32_t>(data[4]) | static_cast<uint32_t>(data[5]) << 8 |
          static_cast<uint32_t>(data[6]) << 16 | static_cast<uint32_t>(data[7]) << 24;
  for (size_t i = 0; i < 4; ++i) r.ciaddr[i] = data[12 + i];
  for (size_t i = 0; i < 6; ++i) r.chaddr[i] = data[28 + i];
  return r;
}

uint8_t HexTextToByte(const std::string& text) {
  uint32_t sum = 0;
  uint32_t weight = 1;
  // Walks from the last character: "1F" gives 15*1 + 1*16 = 31, and "G1" gives 1 because G counts
  // 0.
  for (size_t i = text.size(); i-- > 0;) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    uint32_t digit = 0;
    if (c >= '1' && c <= '9') digit = static_cast<uint32_t>(c - '0');
    if (c >= 'A' && c <= 'F') digit = static_cast<uint32_t>(c - 'A' + 10);
    sum += digit * weight;
    weight *= 16;  // wraps harmlessly: only the low 8 bits are kept
  }
  return static_cast<uint8_t>(sum & 0xFF);
}

std::array<uint8_t, 4> DottedTextToBytes(const std::string& text) {
  return SplitToBytes<4>(text, '.', DecimalLowByte);
}

uint32_t TransactionIdFromText(const std::string& text) {
  // Text that is not a number reads as 0; a larger value keeps only its low 32 bits.
  return static_cast<uint32_t>(std::strtoull(text.c_str(), nullptr, 10) & 0xFFFFFFFFu);
}

BootpPacket BuildBootpReply(const ReplyFields& f, const InterfaceParams& iface) {
  BootpPacket p{};
  p[0] = 2;
  p[1] = 1;
  p[2] = 6;
  const uint32_t xid = TransactionIdFromText(f.transactionId);
  for (size_t i = 0; i < 4; ++i) p[4 + i] = static_cast<uint8_t>(xid >> (8 * i));
  const auto yiaddr = DottedTextToBytes(f.ip);
  const auto siaddr = DottedTextToBytes(iface.address);
  const auto gateway = DottedTextToBytes(f.gateway);
  const auto mask = DottedTextToBytes(f.subnetMask);
  // yiaddr at 16, siaddr (the server's own address) at 20, giaddr at 24, chaddr at 28; the 64
  // bytes from 44 hold the host name.
  Put(p, 16, yiaddr.data(), 4);
  Put(p, 20, siaddr.data(), 4);
  Put(p, 24, gateway.data(), 4);
  Put(p, 28, f.mac.data(), 6);
  for (size_t i = 0; i < iface.hostName.size() && i < 64; ++i) p[44 + i] = static_cast<uint8_t>(iface.hostName[i]);
  // The vendor area opens with the magic cookie, then options as code, length, data: 1 subnet
  // mask, 3 router, 6 two DNS servers, 15 domain name, and 255 to end.
  static constexpr uint8_t kCookie[4] = {99, 130, 83, 99};
  Put(p, 236, kCookie, 4);
  size_t at = 240;
  p[at++] = 1;
  p[at++] = 4;
  Put(p, at, mask.data(), 4);
  at += 4;
  p[at++] = 3;
  p[at++] = 4;
  Put(p, at, gateway.data(), 4);
  at += 4;
  p[at++] = 6;
  p[at++] = 8;
  const auto dns1 = DottedTextToBytes(iface.dns1);
  const auto dns2 = DottedTextToBytes(iface.dns2);
  Put(p, at, dns1.data(), 4);
  Put(p, at + 4, dns2.data(), 4);
  at += 8;
  // The longest case ends at 240 + 6 + 6 + 10 + 18 = 280, so the end mark always fits inside the
  // 300 bytes.
  if (!iface.domainName.empty()) {
    const size_t n = iface.domainName.size() < 16 ? iface.domainName.size() : 16;
    p[at++] = 15;
    p[at++] = static_cast<uint8_t>(n);
    for (size_t i = 0; i < n; ++i) p[at++] = static_cast<uint8_t>(iface.domainName[i]);
  }
  p[at] = 255;
  return p;
}

BootpPacket BuildBootpReplyInterfaceForm(const std::string& ip, const MacAddress& mac,
                                         const std::string& transactionId, const InterfaceParams& iface) {
  return BuildBootpReply(ReplyFields{ip, mac, iface.subnetMask, iface.gateway, transactionId}, iface);
}

BootpPacket BuildResetPacket(const MacAddress& mac) {
  BootpPacket p{};
  p[0] = 2;
  p[1] = 1;
  p[2] = 6;
  Put(p, 28, mac.data(), mac.size());
  // The magic cookie, then option 53 with one data byte, then the end mark; every field except op,
  // htype, hlen and chaddr stays zero.
  static constexpr uint8_t kTail[8] = {99, 130, 83, 99, 53, 1, 9, 255};
  Put(p, 236, kTail, 8);
  return p;
}

std::string FormatMac(const MacAddress& mac) {
  char text[24];
  std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  return text;
}

std::optional<MacAddress> ParseMac(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::nullopt;
  // Blanks and tabs are trimmed only at the ends; an inner blank fails both forms below.
  const std::string trimmed = text.substr(first, text.find_last_not_of(" \t") - first + 1);
  MacAddress mac{};
  if (trimmed.size() == 12 && std::all_of(trimmed.begin(), trimmed.end(), IsHexDigit)) {
    for (size_t i = 0; i < mac.size(); ++i) mac[i] = HexTextToByte(trimmed.substr(2 * i, 2));
    return mac;
  }
  size_t parts = 0;
  size_t at = 0;
  while (true) {
    // Hyphens and colons may be mixed; an empty part (doubled or trailing separator), a part over
    // two characters, a non-hex character or a seventh part rejects the text.
    const size_t end = trimmed.find_first_of("-:", at);
    const std::string part = trimmed.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (parts == mac.size() || part.empty() || part.size() > 2 ||
        !std::all_of(part.begin(), part.end(), IsHexDigit)) {
      return std::nullopt;
    }
    mac[parts++] = HexTextToByte(part);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  // Fewer than six parts, such as "0A-1B-2C", are rejected here.
  if (parts != mac.size()) return std::nullopt;
  return mac;
}

bool HasMakerPrefix(const MacAddress& mac) { return mac[0] == 0x02 && mac[1] == 0x4D && mac[2] == 0x9A; }

}  // namespace qmx::plenvar
