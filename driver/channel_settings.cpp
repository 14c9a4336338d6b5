/*
 * Parses the channel property text into the driver's comm type and its TCP or serial settings
 * block. ParseChannelProperty matches the bus type and splits the settings at commas. It then
 * fills a copy of the current block one field at a time and writes the copy back only after every
 * field reads, so a refusal changes nothing. The serial line fields go through qmx::SerialSetting,
 * as ReadSerialText does for a bare serial-settings text; LineOf and SetLine move the four line
 * values between a block and a SerialLine.
 */
#include "driver/channel_settings.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "common/SerialSetting.h"
#include "common/Utility.h"
#include "driver/driver_utils.h"

namespace tessivar {
namespace {

// Comma fields of the settings, each trimmed. (No comma can be left inside
// a field after splitting at every comma.)
std::vector<std::string> CommaFields(const std::string& settings) {
  std::vector<std::string> fields;
  std::string field;
  for (char c : settings) {
    if (c == ',') {
      fields.push_back(TrimStr(field));
      field.clear();
    } else {
      field += c;
    }
  }
  // "a,,b" gives three fields with an empty one in the middle. An empty text gives one empty
  // field, which the field-count checks below refuse.
  fields.push_back(TrimStr(field));
  return fields;
}

// A decimal field: empty keeps `fallback`; text that is not a whole number
// is refused.
bool NumberField(const std::string& field, int fallback, int* out) {
  if (field.empty()) {
    *out = fallback;
    return true;
  }
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(field.c_str(), &end, 10);
  // strtol alone would take "12x" as 12 and "x" as 0; checking end and errno refuses those and any
  // value out of range. On refusal *out is not written.
  if (errno != 0 || end == field.c_str() || *end != '\0' || value < INT_MIN || value > INT_MAX) return false;
  *out = static_cast<int>(value);
  return true;
}

std::string BadField(const char* block, int index, const std::string& settings) {
  return StrFormat("Field %d of %s is not a number. Contact the dealer. CommPara: %s.", index, block,
                   settings.c_str());
}

}  // namespace

qmx::SerialLine LineOf(const SerialCommSetting& s) {
  // The braces follow SerialLine's member order: baud rate, data bits, parity, stop bits.
  return {s.baudRate, s.dataBits, s.parityCode, s.stopBitsCode};
}

void SetLine(SerialCommSetting& s, const qmx::SerialLine& line) {
  s.baudRate = line.baudRate;
  s.dataBits = line.dataBits;
  s.parityCode = line.parityCode;
  s.stopBitsCode = line.stopBitsCode;
}

std::string SerialFieldRefusal(int fault, int firstField, const std::string& settings) {
  // Example: a parity fault (Field 2) in a text whose baud rate is field 2 is reported as field 4.
  return StrFormat("Field %d of SerialCommSetting %s. Contact the dealer. CommPara: %s.", fault + firstField,
                   qmx::SerialFieldFault(fault), settings.c_str());
}

std::string ReadSerialText(const std::string& text, SerialCommSetting& s) {
  qmx::SerialSetting fields;
  if (!fields.Take(text)) {
    return StrFormat("Parameter count of SerialCommSetting does not 4. Contact the dealer. CommPara: %s.",
                     text.c_str());
  }
  qmx::SerialLine line;
  // The defaults come from a fresh block, and the text's fields are counted from 1 here.
  if (const int bad = fields.Read(line, LineOf(SerialCommSetting{})); bad >= 0)
    return SerialFieldRefusal(bad, 1, text);
  SetLine(s, line);
  return {};
}

ChannelPropertyResult ParseChannelProperty(const std::string& text, int* commType, TcpCommSetting* tcp,
                                           SerialCommSetting* serial) {
  ChannelPropertyResult result;
  const std::string busType = GetToken(text, 1, '\t', 1);
  const std::string settings = GetToken(text, 2, '\t', 1);

  static const struct {
    const char* name;
    int type;
  } kBusTypes[] = {{"TCP", kCommTcp},       {"UDP", kCommUdp},     {"RS232C", kCommRs232c},
                   {"RS422", kCommRs422},   {"RS485", kCommRs485}, {"Offline", kCommOffline}};
  int type = -1;
  for (const auto& bus : kBusTypes) {
    // The bus type matches without regard to case; a name outside the table refuses the whole
    // text.
    if (EqualsNoCase(busType, bus.name)) {
      type = bus.type;
      break;
    }
  }
  if (type < 0) {
    result.refusal = StrFormat("Invalid BusType. Contact the dealer. BusType: %s.", busType.c_str());
    return result;
  }
  // Offline takes no settings, so neither block is touched.
  if (type == kCommOffline) {
    *commType = type;
    result.accepted = true;
    return result;
  }

  const std::vector<std::string> f = CommaFields(settings);
  if (IsTcpCommType(type)) {
    if (f.size() < 7) {
      result.refusal = StrFormat("Parameter count of TcpCommSetting does not 7. Contact the dealer. CommPara: %s.",
                                 settings.c_str());
      return result;
    }
    // A fresh driver object's values stand for empty fields.
    const TcpCommSetting defaults;
    TcpCommSetting next = *tcp;
    next.ipAddress = f[0].empty() ? "127.0.0.1" : f[0];
    const struct {
      int* target;
      int fallback;
    } numbers[] = {{&next.port, defaults.port},
                   {&next.timeoutMs, defaults.timeoutMs},
                   {&next.localPort, defaults.localPort},
                   {&next.field5Value, defaults.field5Value},
                   {&next.reconnectPeriodS, defaults.reconnectPeriodS},
                   {&next.field7Value, defaults.field7Value}};
    // numbers[i] is field i + 2 counted from 1, since the IP address is field 1; an empty field
    // takes the fresh object's value.
    for (size_t i = 0; i < 6; ++i) {
      if (!NumberField(f[i + 1], numbers[i].fallback, numbers[i].target)) {
        result.refusal = BadField("TcpCommSetting", static_cast<int>(i + 2), settings);
        return result;
      }
    }
    // "UDP" is a stream connection like "TCP"; only the code differs.
    next.socketType = type == kCommUdp ? 1 : 0;
    *tcp = next;
  } else {
    if (f.size() < 6) {
      result.refusal = StrFormat(
          "Parameter count of SerialCommSetting does not 6. Contact the dealer. CommPara: %s.", settings.c_str());
      return result;
    }
    const SerialCommSetting defaults;
    SerialCommSetting next = *serial;
    if (!NumberField(f[0], defaults.comPort, &next.comPort)) {
      result.refusal = BadField("SerialCommSetting", 1, settings);
      return result;
    }
    // Fields 2 to 5 are the serial-settings text.
    qmx::SerialLine line;
    // The four fields are already trimmed and form the serial-settings text directly. A refused
    // Field f is reported as field f + 2.
    if (const int fault = qmx::SerialSetting{f[1], f[2], f[3], f[4]}.Read(line, LineOf(defaults)); fault >= 0) {
      result.refusal = SerialFieldRefusal(fault, 2, settings);
      return result;
    }
    if (!NumberField(f[5], defaults.timeoutMs, &next.timeoutMs)) {
      result.refusal = BadField("SerialCommSetting", 6, settings);
      return result;
    }
    // The line is applied last, once the time-out has read too, and serial is written only from
    // the finished copy.
    SetLine(next, line);
    *serial = next;
  }
  *commType = type;
  result.accepted = true;
  return result;
}

}  // namespace tessivar
