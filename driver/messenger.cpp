/*
 * Builds, sends and shows single hand-made Modbus requests, and reads a file of built-in messages
 * and an address map for display. BuildMessengerRequest checks the form fields in a fixed order
 * and turns them into a MessengerRequest plus serial or TCP settings. RunMessengerExchange then
 * opens a channel, sends that one request and closes the channel again, and FormatReply renders
 * the reply bytes. Each built-in message row is checked field by field and then passed through
 * BuildMessengerRequest, so a kept row is one the form would accept. The function index used
 * throughout is the position in kMessengerFunctions, and RequestDataBytes and ExpectedReplyBytes
 * switch on that same position.
 */
#include "driver/messenger.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <sstream>
#include <thread>

#include "common/Utility.h"
#include "common/WholeFile.h"
#include "driver/channel_settings.h"
#include "driver/driver_library.h"
#include "driver/driver_utils.h"
#include "driver/modbus/modbus_serial.h"
#include "driver/modbus/modbus_tcp.h"
#include "platform/text/charset.h"

namespace tessivar::windows {

// The order is the function index: 4 and 5 are the single writes, 6 the diagnostic, 7 and 8 the
// multiple writes. The switches below depend on this order, so moving a row changes what sizes
// they give.
const MessengerFunction kMessengerFunctions[kMessengerFunctionCount] = {
    {"01, Read Coils (output bit)", kFcReadCoils, kRequestRead, "Bit"},
    {"02, Read Discrete Inputs (input bit)", kFcReadDiscreteInputs, kRequestRead, "Bit"},
    {"03, Read Holding Registers (output word)", kFcReadHoldingRegisters, kRequestRead, "Word"},
    {"04, Read Input Registers (input word)", kFcReadInputRegisters, kRequestRead, "Word"},
    {"05, Write Single Coil (1 bit output)", kFcWriteSingleCoil, kRequestSingleWrite, ""},
    {"06, Write Single Register (1 word output)", kFcWriteSingleRegister, kRequestSingleWrite, ""},
    {"08, Diagnostics ", kFcDiagnostics, kRequestSingleWrite, ""},
    {"15, Write Multiple Coils (output bits)", kFcWriteMultipleCoils, kRequestMultipleWrite, "Bit"},
    {"16, Write Multiple registers (output words)", kFcWriteMultipleRegisters, kRequestMultipleWrite, "Word"},
};

const char* const kReplyFormatNames[7] = {"WordHex", "WordUnsigned", "WordSigned", "Ascii",
                                          "ByteHex", "ByteBit",      "ByteDec"};

namespace {

// Rounds up to whole bytes: 9 bits take 2.
int BitBytes(int quantity) { return (quantity + 7) / 8; }

bool IsBlank(const std::string& text) { return TrimStr(text).empty(); }

// Decimal digits with an optional leading '-', nothing else.
bool ParseInteger(const std::string& text, long long& value) {
  // IsIntegerText passes "" and "-", so both are refused here. More than 12 characters are refused
  // so that strtoll stays well inside long long; " 42 " is trimmed and gives 42.
  const std::string t = TrimStr(text);
  if (t.empty() || t == "-" || !IsIntegerText(t, 0) || t.size() > 12) return false;
  value = std::strtoll(t.c_str(), nullptr, 10);
  return true;
}

std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(text);
  while (std::getline(in, field, ',')) fields.push_back(TrimStr(field));
  // getline yields no field after a trailing comma, so one is added: "a,b," gives "a", "b", "".
  // Empty text gives no fields.
  if (!text.empty() && text.back() == ',') fields.emplace_back();
  return fields;
}

MessengerCheck Fail(std::string message, int field) { return {std::move(message), field}; }

// The start address as Send reads it: hexadecimal digits (a leading "0x" and
// single blanks allowed), 0..FFFF.
bool ParseAddress(const std::string& text, uint16_t& value) {
  // NormalizeHexText with no prefix leaves only the digits, so "0x1A2B" gives 0x1A2B and "10000"
  // is refused as above 0xFFFF. Eight digits still fit unsigned long, so strtoul cannot overflow.
  const std::string digits = NormalizeHexText(TrimStr(text), 0, 0);
  if (digits == "INVALID" || digits.empty() || digits.size() > 8) return false;
  const unsigned long v = std::strtoul(digits.c_str(), nullptr, 16);
  if (v > 0xFFFF) return false;
  value = static_cast<uint16_t>(v);
  return true;
}

// A quantity of 1 and more that one request of function `index` carries.
bool QuantityFits(int index, long long quantity) {
  // The 0xFFFF bound is tested before the cast to int. Both the data the request carries and the
  // reply it expects must fit their limits.
  return quantity <= 0xFFFF && RequestDataBytes(index, static_cast<int>(quantity)) <= kMaxRequestData &&
         ExpectedReplyBytes(index, static_cast<int>(quantity)) <= kReplyBufferSize;
}

// Sends the channel's log lines to the driver log and drops ping reports, which a single exchange
// does not use.
class LogOwner : public ModbusOwner {
public:
  void MasterLog(int level, const std::string& text) override { RouteLog(level, text); }
  void PingReport(const std::string&, int) override {}
};

}  // namespace

// Bytes of data a request of function `index` carries: 2 for a single write, 2 per register for
// the diagnostic and for multiple registers, and one bit per coil rounded up (10 coils take 2
// bytes). Reads carry none.
int RequestDataBytes(int index, int quantity) {
  switch (index) {
    case 4:
    case 5: return 2;
    case 6:
    case 8: return 2 * quantity;
    case 7: return BitBytes(quantity);
    default: return 0;
  }
}

// Reply bytes the channel is asked for: one bit or one word per item for reads and the diagnostic,
// and 2 for every write.
int ExpectedReplyBytes(int index, int quantity) {
  switch (index) {
    case 0:
    case 1: return BitBytes(quantity);
    case 2:
    case 3:
    case 6: return 2 * quantity;
    case 4:
    case 5:
    case 7:
    case 8: return 2;
    default: return 0;
  }
}

// A single coil or register write carries no quantity, so the form leaves that field out.
bool QuantityEnabled(int index) { return index != 4 && index != 5; }

// Port 502 is the standard Modbus TCP port; the other values are the form's starting settings.
TcpCommSetting MessengerTcpDefaults() {
  TcpCommSetting tcp;
  tcp.port = 502;
  tcp.timeoutMs = 250;
  tcp.localPort = 4322;
  tcp.field5Value = 5;
  tcp.reconnectPeriodS = 10;
  tcp.field7Value = 0;
  return tcp;
}

SerialCommSetting MessengerSerialDefaults() {
  SerialCommSetting serial;
  serial.comPort = 1;
  serial.baudRate = 9600;
  serial.dataBits = 8;
  serial.parityCode = 0;
  serial.stopBitsCode = 0;
  serial.timeoutMs = 500;
  serial.secondTimeoutMs = 500;
  return serial;
}

MessengerCheck BuildMessengerRequest(const MessengerFields& f, MessengerRequest& request, TcpCommSetting& tcp,
                                     SerialCommSetting& serial) {
  // The checks run field by field, and the first failure names its field: the connection field
  // first, then blanks, then values.
  const bool rtu = f.protocol == kProtocolRtu;
  long long comPort = 0;
  if (rtu) {
    if (IsBlank(f.comPort)) return Fail("Fill in a COM Port.", kFieldComPort);
    if (!ParseInteger(f.comPort, comPort)) return Fail("COM Port value must be integer.", kFieldComPort);
  } else if (!IsValidIpAddr(TrimStr(f.ipAddress))) {
    return Fail("Input a IP Address or Check IP Address format.", kFieldIp);
  }
  // An index outside the table falls back to 2, Read Holding Registers.
  const int index = f.functionIndex >= 0 && f.functionIndex < kMessengerFunctionCount ? f.functionIndex : 2;
  const bool quantityOn = QuantityEnabled(index);
  if (IsBlank(f.slaveId)) return Fail("Fill in a Slave ID.", kFieldSlave);
  if (IsBlank(f.address)) return Fail("Fill in a Address.", kFieldAddress);
  if (quantityOn && IsBlank(f.quantity)) return Fail("Fill in a quantity.", kFieldQuantity);

  long long slave = 0;
  if (!ParseInteger(f.slaveId, slave)) return Fail("Slave ID value must be integer.", kFieldSlave);
  // Unit 0 is accepted: a TCP adapter without a node address answers it (the
  // driver addresses such an adapter so). Over TCP the unit byte takes any
  // value; on a serial line 248..255 are reserved.
  if (slave < 0) return Fail("Slave ID must be greater than 0.", kFieldSlave);
  // The serial bound is tested before the general one, so an RTU slave of 250 gets the 247
  // message.
  if (rtu && slave > 247) return Fail("Slave ID must be 247 or less.", kFieldSlave);
  if (slave > 255) return Fail("Slave ID must be 255 or less.", kFieldSlave);

  uint16_t address = 0;
  if (!ParseAddress(f.address, address)) return Fail("Check if address is valid hex format.", kFieldAddress);

  long long quantity = 0;
  if (quantityOn) {
    if (!ParseInteger(f.quantity, quantity)) return Fail("Quantity value must be integer.", kFieldQuantity);
    if (quantity < 1) return Fail("Quantity must be greater than 1.", kFieldQuantity);
    if (!QuantityFits(index, quantity)) return Fail("Quantity is too large for one request.", kFieldQuantity);
  }

  const MessengerFunction& fn = kMessengerFunctions[index];
  const bool writes = fn.writeKind != kRequestRead;
  std::vector<uint8_t> data;
  if (writes) {
    const std::string digits = NormalizeHexText(TrimStr(f.sendData), 0, 0);
    if (digits == "INVALID") return Fail("Check if send data is valid hex format.", kFieldSendData);
    // The digits are filled with "0" on the right: a lone last digit is the
    // high half of its byte.
    data = HexPairsToBytes(digits, SIZE_MAX, HexOddDigit::kHighHalf);
    // With no quantity, as for functions 4 and 5, quantity is 0, and RequestDataBytes still gives
    // 2 for them. The resize pads or cuts the data to what the request carries. Function 16 with
    // quantity 2 and data "12" becomes {0x12, 0, 0, 0}. The resize also ensures that data[0] and
    // data[1] exist for the coil check.
    data.resize(static_cast<size_t>(RequestDataBytes(index, static_cast<int>(quantity))), 0);
  }
  uint16_t sentQuantity = static_cast<uint16_t>(quantity);
  if (fn.code == kFcWriteSingleCoil) {
    if (!((data[0] == 0xFF || data[0] == 0x00) && data[1] == 0x00))
      return Fail("The send data of 5 function must have 'FF00' or '0000'", kFieldSendData);
    data = {data[0], 0};
    // A single write sends no quantity field, so 0 is passed.
    sentQuantity = 0;
  } else if (fn.code == kFcWriteSingleRegister) {
    sentQuantity = 0;
  } else if (fn.code == kFcWriteMultipleCoils) {
    // Swaps byte pairs counted from the end. Two bytes {0x01, 0x03} become {0x03, 0x01}; with
    // three bytes, the first stays and bytes 1 and 2 swap.
    for (size_t i = data.size(); i >= 2; i -= 2) std::swap(data[i - 2], data[i - 1]);
  }

  request.slave = static_cast<uint8_t>(slave);
  request.function = fn.code;
  request.address = address;
  request.quantity = sentQuantity;
  request.writeKind = fn.writeKind;
  request.data = std::move(data);
  request.expectedReply = ExpectedReplyBytes(index, static_cast<int>(quantity));

  if (rtu) {
    // The serial settings are read into a copy, so the caller's `serial` is left as it was when
    // the text is refused. The port and the 500 ms timeout are set after that, whatever the text
    // held.
    SerialCommSetting line = serial;
    if (!ReadSerialText(f.serialSettings, line).empty()) {
      return Fail(StrFormat("The serial settings \"%s\" are not \"baud, data, parity, stop\", as \"9600, 8, "
                            "NOPARITY, 1\".",
                            f.serialSettings.c_str()),
                  kFieldSerial);
    }
    serial = line;
    serial.comPort = static_cast<int>(comPort);
    serial.timeoutMs = 500;
  } else {
    // Only the address is taken from the form; every other TCP setting stays as the caller passed
    // it.
    tcp.ipAddress = TrimStr(f.ipAddress);
  }
  return {};
}

std::string FormatReply(const uint8_t* reply, int length, int format, bool swapWords, const std::string& trimText) {
  if (!reply || length <= 0) return {};
  std::vector<uint8_t> bytes(reply, reply + length);
  long long trim = 0;
  // A trim that is not an integer, or is 0 or below, is ignored. A trim that reaches the length
  // leaves nothing, so the result is empty.
  if (!IsBlank(trimText) && ParseInteger(trimText, trim) && trim > 0) {
    if (trim >= length) return {};
    bytes.erase(bytes.begin(), bytes.begin() + trim);
  }
  if (swapWords) {
    // Swaps within pairs; an odd last byte stays where it is.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
  }
  const int n = static_cast<int>(bytes.size());
  std::string text;
  switch (format) {
    // Each answer starts with a blank, and word hex groups two bytes: {1, 2, 3, 4} gives " 0102
    // 0304 ".
    case kWordHex: return text.append(" ").append(BytesToHexText(bytes.data(), n, 2));
    case kByteHex: return text.append(" ").append(BytesToHexText(bytes.data(), n, 1));
    case kAscii:
      text = " ";
      for (uint8_t b : bytes) {
        // Stops at the first zero byte, so text after it is not shown.
        if (b == 0) break;
        text += static_cast<char>(b);
      }
      return text;
    case kByteBit:
      for (uint8_t b : bytes) {
        text += ' ';
        for (int bit = 7; bit >= 0; --bit) text += ((b >> bit) & 1) ? '1' : '0';
      }
      return text;
    case kByteDec:
      for (uint8_t b : bytes) text += StrFormat(" %d", b);
      return text;
    case kWordUnsigned:
    case kWordSigned:
      // High byte first, and an odd last byte is left out: {0xFF, 0xFE} gives " 65534" unsigned
      // and " -2" signed.
      for (int i = 0; i + 1 < n; i += 2) {
        const uint16_t w = static_cast<uint16_t>((bytes[i] << 8) | bytes[i + 1]);
        text += format == kWordUnsigned ? StrFormat(" %u", static_cast<unsigned>(w))
                                        : StrFormat(" %d", static_cast<int>(static_cast<int16_t>(w)));
      }
      return text;
    default: return {};
  }
}

MessengerOutcome RunMessengerExchange(int protocol, const TcpCommSetting& tcp, const SerialCommSetting& serial,
                                      const MessengerRequest& request, int pauseMs) {
  // Each call opens its own connection and deletes it before returning, so no channel outlives one
  // exchange.
  MessengerOutcome out;
  LogOwner owner;
  std::unique_ptr<Modbus> channel;
  if (protocol == kProtocolRtu)
    channel.reset(new (std::nothrow) ModbusSerial());
  else
    channel.reset(new (std::nothrow) CModbusTCP());
  if (!channel) {
    out.status = " Failed. Out of memory.";
    return out;
  }
  channel->SetOwner(&owner);
  const int opened =
      protocol == kProtocolRtu ? channel->OpenConnection(serial, 0, 0) : channel->OpenConnection(tcp, 0, 0);
  // OpenConnection answers 1 on success; any other value is reported with the channel's text for
  // it and returned as the result.
  if (opened != 1) {
    out.result = opened;
    out.status = StrFormat(" Open connection is failed. Because %s.", channel->ErrorText(opened).c_str());
    channel->DeleteConnection();
    return out;
  }
  out.opened = true;
  if (pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
  std::vector<uint8_t> buffer(kReplyBufferSize, 0);
  // Never asks for more than the local buffer holds.
  const int expected = request.expectedReply < kReplyBufferSize ? request.expectedReply : kReplyBufferSize;
  out.result = channel->Request(request.slave, request.function, request.address, request.quantity,
                                request.writeKind, buffer.data(), expected, request.data.data(),
                                static_cast<int>(request.data.size()));
  if (out.result == 1) {
    // A single write or a diagnostic echoes its data and no more: only what
    // the reply carried is kept.
    int shown = expected;
    if (request.writeKind == kRequestSingleWrite && static_cast<int>(request.data.size()) < shown)
      shown = static_cast<int>(request.data.size());
    out.reply.assign(buffer.begin(), buffer.begin() + shown);
    out.status = " Success.";
  } else {
    out.status = StrFormat(" Failed. %s", channel->ErrorText(out.result).c_str());
  }
  channel->CloseConnection();
  channel->DeleteConnection();
  return out;
}

namespace {

// Text a list can show: UTF-8 without control characters.
bool IsListText(const std::string& text) {
  if (!qmx::text::IsValidUtf8(text)) return false;
  return std::none_of(text.begin(), text.end(), [](char c) {
    // Bytes of 0x80 and above pass here, because the UTF-8 check already covers them; only C0
    // control bytes and DEL are refused.
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
}

// An empty field, or an integer of minimum..maximum.
bool EmptyOrInRange(const std::string& text, long long minimum, long long maximum) {
  long long value = 0;
  // An empty field is accepted, since such fields are optional in a message row.
  return text.empty() || (ParseInteger(text, value) && value >= minimum && value <= maximum);
}

// Why a row of a message file is refused, or empty when `m` was made from it.
std::string ReadBuiltInRow(const std::string& line, BuiltInMessage& m) {
  std::vector<std::string> f = SplitCommas(line);
  // Fields after the eighth are allowed only when they are empty, so trailing commas do not refuse
  // a row. Short rows are padded with empty fields.
  if (f.size() > 8 && std::any_of(f.begin() + 8, f.end(), [](const std::string& x) { return !x.empty(); }))
    return "it has more than 8 fields";
  f.resize(8);
  if (f[0].empty()) return "the name is empty";
  if (!IsListText(f[0])) return "the name is not text";
  if (Utf8Length(f[0]) > kBuiltInMessageNameLimit)
    return StrFormat("the name is longer than %zu characters", kBuiltInMessageNameLimit);
  long long index = 0;
  // An empty index stays 0, the first function.
  if (!f[1].empty() && !(ParseInteger(f[1], index) && index >= 0 && index < kMessengerFunctionCount))
    return "the function index is not a number from 0 to 8";
  if (f[2].empty()) return "the address is empty";
  uint16_t address = 0;
  if (!ParseAddress(f[2], address)) return "the address is not a hexadecimal number from 0 to FFFF";
  long long quantity = 0;
  if (!f[3].empty() && !(ParseInteger(f[3], quantity) && quantity >= 1 && quantity <= 0xFFFF))
    return "the quantity is not a number from 1 to 65535";
  // The size check runs only when a quantity is given and the function takes one.
  if (!f[3].empty() && QuantityEnabled(static_cast<int>(index)) && !QuantityFits(static_cast<int>(index), quantity))
    return "the quantity is too large for one request of its function";
  const std::string data = NormalizeHexText(f[4], 0, 0);
  if (data == "INVALID") return "the send data are not hexadecimal";
  // `data` holds hex digits, two per byte.
  if (data.size() > 2 * static_cast<size_t>(kMaxRequestData))
    return StrFormat("the send data are longer than %d bytes", kMaxRequestData);
  if (!EmptyOrInRange(f[5], 0, 6)) return "the format is not a number from 0 to 6";
  if (!EmptyOrInRange(f[7], 0, kReplyBufferSize))
    return StrFormat("the trim length is not a number from 0 to %d", kReplyBufferSize);
  // What is left is what Send checks of the fields together (the data of
  // function 5); an empty quantity is the user's to fill in.
  MessengerFields fields;
  fields.protocol = kProtocolTcp;
  fields.ipAddress = "127.0.0.1";
  fields.functionIndex = static_cast<int>(index);
  fields.address = f[2];
  // The trial request uses a loopback address and a quantity of 1 when none is given, so only the
  // checks that span several fields can refuse the row here. Field 6 is kept as it is, without a
  // check.
  fields.quantity = f[3].empty() ? "1" : f[3];
  fields.sendData = Upper(f[4]);
  MessengerRequest request;
  TcpCommSetting tcp;
  SerialCommSetting serial;
  const MessengerCheck check = BuildMessengerRequest(fields, request, tcp, serial);
  if (!check.ok()) return "Send refuses it (" + check.message + ")";
  m = BuiltInMessage{f[0], static_cast<uint16_t>(index), f[2], f[3], f[4], f[5], f[6], f[7]};
  return {};
}

}  // namespace

BuiltInMessageFile ParseBuiltInMessages(const std::string& text) {
  BuiltInMessageFile file;
  std::istringstream in(text);
  std::string line;
  int row = 0;
  while (std::getline(in, line)) {
    // Row numbers count blank lines too, so they match the lines of the file.
    ++row;
    if (IsBlank(line)) continue;
    BuiltInMessage m;
    std::string reason = ReadBuiltInRow(line, m);
    if (!reason.empty()) {
      // Every refusal is counted, but only the first kBuiltInRefusalsLogged keep their reason.
      if (file.refusedCount++ < kBuiltInRefusalsLogged) file.refused.push_back({row, std::move(reason)});
      continue;
    }
    // A later row with the same name replaces the earlier one.
    file.messages[m.name] = std::move(m);
  }
  return file;
}

bool LoadBuiltInMessages(const std::string& path, std::map<std::string, BuiltInMessage>& out,
                         std::string* refusal, int* refusedRows) {
  std::string text, reason;
  const int read = ReadWholeFile(path, kBuiltInMessageFileLimit, text, &reason);
  // ReadWholeFile gives a reason only when it answers 0; every answer other than 1 fails without
  // changing `out`. Refused rows still count as a successful load.
  if (read == 0 && refusal) *refusal = reason;
  if (read != 1) return false;
  BuiltInMessageFile file = ParseBuiltInMessages(text);
  for (const BuiltInMessageFile::Refusal& r : file.refused)
    RouteLog(DRV_LOG_ERROR, StrFormat("The built-in message file %s, row %d, is not read: %s.", path.c_str(), r.row,
                                      r.reason.c_str()));
  // Refusals beyond those logged one by one get a single summary line.
  if (file.refusedCount > kBuiltInRefusalsLogged)
    RouteLog(DRV_LOG_ERROR, StrFormat("The built-in message file %s: %d more rows are not read.", path.c_str(),
                                      file.refusedCount - kBuiltInRefusalsLogged));
  if (refusedRows) *refusedRows = file.refusedCount;
  out = std::move(file.messages);
  return true;
}

std::string BuiltInMessageFolder(const std::string& libraryFolder) { return libraryFolder + "/Tools/BuiltInMsg"; }

std::vector<AddressMapLine> AddressMapLines(const AddressMapInfo* map) {
  std::vector<AddressMapLine> lines;
  if (!map || !map->rows) return lines;
  auto word = [](const AddressMapChannel* c) {
    return StrFormat("0x%04X/%02X", static_cast<unsigned>(c->wordAddress), static_cast<unsigned>(c->bitInWord));
  };
  auto bit = [](const AddressMapChannel* c) { return StrFormat("0x%04X", static_cast<unsigned>(c->bitAddress)); };
  // A row with 2 inputs and 2 outputs gives four lines: the top line with input 0 and output 0, a
  // child for input 1, and children for outputs 0 and 1.
  for (int r = 0; r < map->rowCount; ++r) {
    const AddressMapRow* row = map->rows[r];
    if (!row) continue;
    // A module's label already begins with its slot ("01: Digital In").
    const std::string name = row->name ? row->name : "";
    const std::string slot = StrFormat("%02d: ", row->index);
    // Index 1 named "Digital In" gives "01: Digital In"; a name that already starts "01: " is kept
    // as it is.
    const std::string title = name.compare(0, slot.size(), slot) == 0 ? name : slot + name;
    // A null channel array counts as no channels.
    const int inputs = row->inputs ? row->inputCount : 0;
    const int outputs = row->outputs ? row->outputCount : 0;
    AddressMapLine top{{title, "", "", "", "", ""}, row->iconIndex, false};
    if (inputs > 0 || outputs > 0) top.cells[1] = std::string(1, '0');
    if (inputs > 0) {
      top.cells[2] = word(row->inputs[0]);
      top.cells[3] = bit(row->inputs[0]);
    }
    if (outputs > 0) {
      top.cells[4] = word(row->outputs[0]);
      top.cells[5] = bit(row->outputs[0]);
    }
    lines.push_back(top);
    for (int i = 1; i < inputs; ++i)
      lines.push_back({{"", StrFormat("%d", i), word(row->inputs[i]), bit(row->inputs[i]), "", ""},
                       kAddressMapChildIcon, true});
    // With inputs, output channel 0 is in the top line and again first
    // among the child lines; without inputs it is the top line only.
    for (int o = inputs > 0 ? 0 : 1; o < outputs; ++o)
      lines.push_back({{"", StrFormat("%d", o), "", "", word(row->outputs[o]), bit(row->outputs[o])},
                       kAddressMapChildIcon, true});
  }
  return lines;
}

}  // namespace tessivar::windows
