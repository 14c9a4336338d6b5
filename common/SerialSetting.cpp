/*
 * Reads and compares the serial-settings text. Take splits the text into the four string fields.
 * Read turns them into a SerialLine one field at a time through ReadField, working on a copy of
 * the defaults, so a refused field leaves the caller's line as it was. SameSerialLine builds on
 * both, and SerialChoices with FindChoiceByPrefix serve the dialogs' drop-down lists.
 */
#include "common/SerialSetting.h"

#include "common/Utility.h"

#include <climits>

namespace qmx {
namespace {

constexpr const char* kParityNames[] = {"NOPARITY", "ODDPARITY", "EVENPARITY", "MARKPARITY", "SPACEPARITY"};

// Decimal digits only, within int.
bool WholeNumber(const std::string& text, int& out) {
  if (text.empty()) return false;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    // Checking INT_MAX after every digit keeps the long long far from overflow. Signs and spaces
    // are refused, so "-1" and " 9" do not read.
    if (value > INT_MAX) return false;
  }
  out = static_cast<int>(value);
  return true;
}

// Decimal digits with at most one point inside ("1.5"); the whole part is
// the code.
bool StopBitsNumber(const std::string& text, int& code) {
  // "1.5" gives code 1, and its fraction "5" is only checked. ".5" and "1." are refused because
  // the whole part or the fraction is empty, and "1.2.3" is refused because its fraction holds a
  // point.
  const size_t point = text.find('.');
  if (point == std::string::npos) return WholeNumber(text, code);
  const std::string fraction = text.substr(point + 1);
  int ignored = 0;
  return WholeNumber(text.substr(0, point), code) && WholeNumber(fraction, ignored);
}

// -1 when the field reads (or is empty: the default stands).
int ReadField(const SerialSetting& s, int field, SerialLine& line) {
  const std::string& text = s[field];
  // An empty field returns -1 before any parsing, so the value copied from the defaults stands.
  if (text.empty()) return -1;
  switch (field) {
    case SerialSetting::kBaud: return WholeNumber(text, line.baudRate) ? -1 : field;
    case SerialSetting::kDataBits: return WholeNumber(text, line.dataBits) ? -1 : field;
    case SerialSetting::kParity: line.parityCode = ParityCodeOf(text); return line.parityCode >= 0 ? -1 : field;
    default: return StopBitsNumber(text, line.stopBitsCode) ? -1 : field;
  }
}

}  // namespace

int ParityCodeOf(const std::string& name) {
  for (int code = 0; code < 5; ++code) {
    if (CompareNoCase(name, kParityNames[code]) == 0) return code;
  }
  return -1;
}

const char* ParityNameOf(int code) { return code >= 0 && code < 5 ? kParityNames[code] : kParityNames[0]; }

bool SerialSetting::Take(const std::string& text) {
  const std::vector<std::string> fields = SplitTrimmed(text, ',');
  if (text.empty() || fields.size() < kFieldCount) return false;
  for (int f = 0; f < kFieldCount; ++f) (*this)[f] = fields[static_cast<size_t>(f)];
  return true;
}

std::string SerialSetting::Text() const { return baud + ", " + dataBits + ", " + parity + ", " + stopBits; }

int SerialSetting::Read(SerialLine& line, const SerialLine& defaults) const {
  SerialLine next = defaults;
  for (int f = 0; f < kFieldCount; ++f) {
    // Fields are read in order, so the first Field that does not read is the one returned.
    if (const int bad = ReadField(*this, f, next); bad >= 0) return bad;
  }
  line = next;
  return -1;
}

std::string& SerialSetting::operator[](int field) {
  return const_cast<std::string&>(static_cast<const SerialSetting&>(*this)[field]);
}

const std::string& SerialSetting::operator[](int field) const {
  // Any number outside 0..2 selects stopBits, which is how ReadField's default case reaches it.
  switch (field) {
    case kBaud: return baud;
    case kDataBits: return dataBits;
    case kParity: return parity;
    default: return stopBits;
  }
}

const char* SerialFieldFault(int field) {
  return field == SerialSetting::kParity ? "is not a parity name" : "is not a number";
}

bool SameSerialLine(const std::string& a, const std::string& b) {
  SerialSetting x, y;
  SerialLine p, q;
  const SerialLine none;
  // Example: "9600,8,noparity,1" and "9600, 8, NOPARITY, 1.5" match, since both send one stop bit.
  // If either text has fewer than four fields or a field that does not read, the whole texts are
  // compared without regard to case.
  if (!x.Take(a) || !y.Take(b) || x.Read(p, none) >= 0 || y.Read(q, none) >= 0) return CompareNoCase(a, b) == 0;
  return p.baudRate == q.baudRate && p.dataBits == q.dataBits && p.parityCode == q.parityCode &&
         (p.stopBitsCode == 2) == (q.stopBitsCode == 2);
}

const std::vector<std::string>& SerialChoices(int field) {
  static const std::vector<std::string> kChoices[SerialSetting::kFieldCount] = {
      {"1200", "2400", "4800", "9600", "14400", "19200", "38400", "56000", "57600", "115200", "128000", "256000"},
      {"4", "5", "6", "7", "8"},
      {"NOPARITY", "ODDPARITY", "EVENPARITY"},
      {"1", "1.5", "2"},
  };
  // A field outside the Field range gets the stop-bits list. Only three parity names are offered,
  // though ParityCodeOf reads five.
  return kChoices[field >= 0 && field < SerialSetting::kFieldCount ? field : SerialSetting::kStopBits];
}

int FindChoiceByPrefix(const std::vector<std::string>& choices, const std::string& text) {
  if (text.empty()) return -1;
  for (size_t i = 0; i < choices.size(); ++i) {
    // Example: "96" selects "9600" at index 3, and in the baud list "1" selects "1200", the first
    // match.
    if (choices[i].size() >= text.size() && CompareNoCase(choices[i].substr(0, text.size()), text) == 0) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace qmx
