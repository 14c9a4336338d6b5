// The RTU master's reply road (ModbusSerial::ReadReply, the port's RtuLine
// and the checks of its transaction) on arbitrary bytes read from memory.
// The header: the request (a register read, a diagnostics echo, a single and
// a multiple write, the generic read and writes), how many data bytes it
// asks for, how many bytes come in at a time, how many of them come before
// the reply could have (early frames), which pieces a silence comes before,
// and how many bytes wait on the line before the request (the drain takes
// them); the rest is what the line brings. Each input meets a master of its
// own on a fresh port. Every result is 1 or a code of the read and the
// checks; the request goes out once (never again, whatever came back);
// nothing is written past the data asked for; a read that succeeds hands
// over the data of a sound frame that answers it, found anywhere in what
// came after the request and never the request's own first bytes; a write
// that succeeds met a reply that echoes it. A single write or the
// diagnostic is preceded by one read, which tells the line's echo.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "driver/driver_utils.h"
#include "driver/modbus/modbus_serial.h"

using namespace tessivar;

namespace {

constexpr uint8_t kGuard = 0xA5;
constexpr size_t kHeader = 6;
constexpr size_t kMostWaiting = 40;

bool IsResult(int r) {
  return r == 1 || r == kSerReadTimeout || r == kSerReadFailed || (r <= -8001 && r >= -8007) || r == -8009 ||
         r == -8013 || r == -8014 || r == kMbOtherException || r == kMbWriteMismatch;
}

// A port object (closed: no device behind COM 1) whose line is in memory.
void OpenOnMemory(ModbusSerial& master, DriverSerialPort::MemoryLine& line) {
  static const bool environment = [] {
    ::setenv("QMX_COM_DIR", "/qmx-fuzz-memory", 1);
    return true;
  }();
  (void)environment;
  SerialCommSetting settings;
  settings.comPort = 1;
  settings.timeoutMs = 1;
  settings.requestDelayMs = 0;
  settings.writeDelayMs = 0;
  master.OpenConnection(settings, 0, 0);
  master.Port()->UseMemoryLine(&line);
}

// Whether `bytes` hold, at any offset, a sound read reply of `n` data bytes
// (unit 1, function 3) carrying `data`, that is not the first bytes of
// `request`.
bool HoldsReply(std::string_view bytes, int n, const uint8_t* data, const uint8_t* request) {
  const size_t frame = 5 + static_cast<size_t>(n);
  for (size_t k = 0; k + frame <= bytes.size(); ++k) {
    const uint8_t* f = reinterpret_cast<const uint8_t*>(bytes.data()) + k;
    const uint16_t crc = Crc16(f, static_cast<unsigned>(frame - 2));
    if (f[0] != 1 || f[1] != 3 || f[2] != n || f[frame - 2] != (crc & 0xFF) || f[frame - 1] != (crc >> 8)) continue;
    if (std::memcmp(data, f + 3, static_cast<size_t>(n)) != 0) continue;
    if (frame <= 8 && std::memcmp(f, request, frame) == 0) continue;
    return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader) return 0;
  const int operation = data[0] % 6;
  const int n = data[1] % 252;
  const size_t waiting = std::min<size_t>(data[5] % kMostWaiting, size - kHeader);
  DriverSerialPort::MemoryLine line;
  line.waiting = std::string_view(reinterpret_cast<const char*>(data + kHeader), waiting);
  line.received = std::string_view(reinterpret_cast<const char*>(data + kHeader + waiting), size - kHeader - waiting);
  line.piece = data[2] % 9;
  line.early = data[3];
  line.gaps = data[4];
  ModbusSerial master;
  OpenOnMemory(master, line);

  std::vector<uint8_t> dst(static_cast<size_t>(n) + 16, kGuard);
  const uint8_t read[] = {0x01, 0x03, 0x10, 0x00, 0x00, static_cast<uint8_t>((n + 1) / 2)};
  const uint8_t echo[] = {0x01, 0x08, 0x00, 0x00};
  const uint8_t single[] = {0x01, 0x06, 0x08, 0x00};
  const uint8_t multiple[] = {0x01, 0x10, 0x08, 0x00, 0x00, static_cast<uint8_t>((n + 1) / 2)};
  const std::vector<uint8_t> payload(256, 0x5A);
  int r = 0;
  int asked = n;  // the data bytes the request may write into dst
  const uint8_t* write = nullptr;  // the 6 bytes a write's reply echoes (unit first)
  const uint8_t singleEcho[] = {0x01, 0x06, 0x08, 0x00, 0x5A, 0x5A};
  switch (operation) {
    case 0:
      r = master.TxGetRxData(read, sizeof read, dst.data(), n, 0);
      break;
    case 1:
      r = master.TxGetRxDataEcho(echo, sizeof echo, dst.data(), n, 0);
      break;
    case 2:
      asked = 0;
      write = multiple;
      r = master.TxCheckResult(multiple, sizeof multiple, payload.data(), n);
      break;
    case 3:
      r = master.TxRequest(read, sizeof read, kRequestRead, dst.data(), n, nullptr, 0);
      break;
    case 4:
      asked = n % 3;
      write = singleEcho;
      r = master.TxRequest(single, sizeof single, kRequestSingleWrite, dst.data(), asked, payload.data(), 2);
      break;
    default:
      asked = n % 5;
      write = multiple;
      r = master.TxRequest(multiple, sizeof multiple, kRequestMultipleWrite, dst.data(), asked, payload.data(), n);
      break;
  }
  master.Port()->UseMemoryLine(nullptr);
  if (!IsResult(r) && r != kSerBadParameter) std::abort();
  // A single write or the diagnostic goes after one read that tells the
  // line's echo, on this port of its own.
  const int probes = (operation == 1 || operation == 4) && r != kSerBadParameter ? 1 : 0;
  if (line.writes != (r == kSerBadParameter ? 0 : 1 + probes)) std::abort();
  // What waited before the request never reached a reply.
  if (r != kSerBadParameter && line.waitingAt != line.waiting.size()) std::abort();
  for (size_t i = static_cast<size_t>(asked); i < dst.size(); ++i) {
    if (dst[i] != kGuard) std::abort();
  }
  const std::string_view came = line.received.substr(0, line.at);
  // A write succeeds only on a reply that echoes its address and value or
  // quantity.
  if (r == 1 && write && came.find(std::string_view(reinterpret_cast<const char*>(write), 6)) == std::string_view::npos)
    std::abort();
  // A read that succeeds copies the data (after unit, function and byte
  // count) of a whole, sound frame that answers the request.
  if (r == 1 && (operation == 0 || operation == 3) && n > 0) {
    uint8_t request[8];
    std::memcpy(request, read, sizeof read);
    const uint16_t crc = Crc16(read, sizeof read);
    request[6] = static_cast<uint8_t>(crc & 0xFF);
    request[7] = static_cast<uint8_t>(crc >> 8);
    if (!HoldsReply(came, n, dst.data(), request)) std::abort();
  }
  return 0;
}
