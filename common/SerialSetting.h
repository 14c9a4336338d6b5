// The serial-settings text "baud, data, parity, stop" ("9600, 8, NOPARITY,
// 1"): the one reading of it for the main program and the driver library.
// Projects store it per adapter and per scan, the dialogs edit it, the
// driver's channel text carries it as its fields 2 to 5, the scan and the
// messenger open ports with it.
//
// Rules every reader shares: at least four comma-separated fields, each
// trimmed, the ones beyond the fourth ignored; baud rate and data bits are
// whole decimal numbers, parity one of the five names in any case, stop bits
// a decimal number ("1", "1.5", "2"); an empty field takes the reader's
// default. Stop bits "2" send two stop bits, any other value one (a UART
// here has no one and a half, and "1.5" has always opened the port with
// one).
#pragma once

#include <string>
#include <vector>

namespace qmx {

// "NOPARITY" 0, "ODDPARITY" 1, "EVENPARITY" 2, "MARKPARITY" 3,
// "SPACEPARITY" 4, any case; -1 for anything else.
int ParityCodeOf(const std::string& name);
// The name of a parity code; "NOPARITY" outside 0..4.
const char* ParityNameOf(int code);

// What a line is set to.
struct SerialLine {
  int baudRate = 9600;
  int dataBits = 8;
  int parityCode = 0;
  // 2: two stop bits; any other value one.
  int stopBitsCode = 1;
};

struct SerialSetting {
  enum Field : int { kBaud = 0, kDataBits, kParity, kStopBits, kFieldCount };

  std::string baud;
  std::string dataBits;
  std::string parity;
  std::string stopBits;

  // Fields 1 to 4 of `text`, trimmed. Fewer than four fields: false, and
  // the fields stay as they were.
  bool Take(const std::string& text);
  // The four fields joined by ", ".
  std::string Text() const;
  // The line the fields set, empty fields taking `defaults`' values. -1
  // when every field reads; else the Field that does not, and `line` is
  // not changed.
  int Read(SerialLine& line, const SerialLine& defaults) const;

  std::string& operator[](int field);
  const std::string& operator[](int field) const;
};

// Why a field of the text does not read: "is not a number" or "is not a
// parity name".
const char* SerialFieldFault(int field);

// Whether two texts set a line the same way: when both read, field by field
// by value (stop bits by the number of stop bits they send); else as texts
// without regard to case.
bool SameSerialLine(const std::string& a, const std::string& b);

// The choices the serial-setting dialogs offer for a Field, in list order.
const std::vector<std::string>& SerialChoices(int field);
// The first choice that begins with `text` without regard to case, as a
// drop-down list selects a stored value; -1 when none does or text is empty.
int FindChoiceByPrefix(const std::vector<std::string>& choices, const std::string& text);

}  // namespace qmx
