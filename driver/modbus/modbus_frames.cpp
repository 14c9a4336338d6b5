/*
 * Checks Modbus replies against the requests that asked for them, in the driver's result codes:
 * the MBAP length of a TCP reply, the unit and function of TCP and RTU replies (RTU only after its
 * CRC passes), the echoed fields of a write, and the fixed header of a discovery answer. Both head
 * checks map the library's verdict through HeadResult. It returns a code and, for TCP, tells the
 * caller whether the unit or the function differed.
 */
#include "driver/modbus/modbus_frames.h"

#include <cstring>

#include "common/Utility.h"
#include "driver/driver_utils.h"
#include "driver/modbus/modbus_master.h"
#include "driver/modbus/modbus_tcp.h"
#include "driver/result_codes.h"

namespace tessivar {

int MbapReplyLength(const uint8_t* prefix, int capacity) {
  const int length = qmx::modbus::MbapLength(prefix, capacity);
  if (length == qmx::modbus::kMbapNotModbus) return kMbException;
  if (length == qmx::modbus::kMbapNoFunction) return kMbShortReply;
  return length;
}

namespace {

// A reply whose unit and function are not the request's, in the driver's
// codes: -8007, -8009, -8000 - e for exception e, -8014 for an exception
// without its code.
int HeadResult(qmx::modbus::HeadCheck check, const uint8_t* reply, int* mismatch) {
  using qmx::modbus::HeadCheck;
  switch (check) {
    case HeadCheck::kMatches:
      return 1;
    case HeadCheck::kOtherUnit:
      *mismatch = kReplyOtherUnit;
      return kMbUnitMismatch;
    case HeadCheck::kException:
      *mismatch = kReplyOtherFunction;
      // For TCP, `reply` already points past the MBAP header, so index 2 is the exception code in
      // both framings.
      return ModbusExceptionResult(reply[2]);
    case HeadCheck::kExceptionWithoutCode:
      *mismatch = kReplyOtherFunction;
      return kMbShortReply;
    case HeadCheck::kOtherFunction:
      break;
  }
  *mismatch = kReplyOtherFunction;
  return kMbFunctionMismatch;
}

}  // namespace

int CheckTcpReply(const uint8_t* request, const uint8_t* reply, int length, int* mismatch) {
  *mismatch = kReplyMatches;
  const uint8_t* unit = reply + kMbapLength;
  return HeadResult(qmx::modbus::CheckReplyHead(request + kMbapLength, unit, length - kMbapLength), unit, mismatch);
}

int CheckRtuReply(const uint8_t* request, const uint8_t* reply, int length) {
  const int body = length - kRtuFraming.checksum;
  const uint16_t crc = Crc16(reply, static_cast<unsigned>(body));
  // The CRC is checked low byte first over all but the last two bytes, and a bad CRC returns
  // before the head is read; the mismatch kind is not reported for RTU.
  if (reply[body] != (crc & 0xFF) || reply[body + 1] != (crc >> 8)) return kMbException;
  int mismatch = kReplyMatches;
  return HeadResult(qmx::modbus::CheckReplyHead(request, reply, body), reply, &mismatch);
}

namespace {

// Unit and function before the echoed fields.
constexpr int kEchoAt = 2;
constexpr int kEchoLength = 4;

}  // namespace

int CheckWriteReply(const uint8_t* request, int requestLength, const uint8_t* reply, int replyLength) {
  using namespace qmx::modbus;
  const uint8_t function = request[1];
  if (function != kFcWriteSingleCoil && function != kFcWriteSingleRegister && function != kFcWriteMultipleCoils &&
      function != kFcWriteMultipleRegisters)
    return 1;
  // Offsets 2 to 5 carry the address and the value or quantity; a write of register 0x0001 with
  // 0x0003 must get 00 01 00 03 back. A request too short to hold them passes unchecked.
  if (requestLength < kEchoAt + kEchoLength) return 1;
  if (replyLength < kEchoAt + kEchoLength) return kMbShortReply;
  return std::memcmp(request + kEchoAt, reply + kEchoAt, kEchoLength) == 0 ? 1 : kMbWriteMismatch;
}

std::string WriteMismatchLine(const uint8_t* request, const uint8_t* reply, const char* function) {
  const uint8_t* s = request + kEchoAt;
  const uint8_t* r = reply + kEchoAt;
  // Both request and reply must hold at least 6 bytes.
  return StrFormat("[Error] Write reply does not match the request. Sent: %02X%02X %02X%02X. Received: %02X%02X "
                   "%02X%02X. Func: %s",
                   s[0], s[1], s[2], s[3], r[0], r[1], r[2], r[3], function);
}

bool IsDiscoveryAnswer(const uint8_t* reply, int length) {
  static constexpr uint8_t kHeader[6] = {0xEE, 0xEE, 0xFF, 0xFF, 0x0E, 0x80};
  // Only a reply of exactly kDiscoveryReplyLength bytes whose first six match kHeader counts.
  return length == kDiscoveryReplyLength && std::memcmp(reply, kHeader, sizeof kHeader) == 0;
}

}  // namespace tessivar
