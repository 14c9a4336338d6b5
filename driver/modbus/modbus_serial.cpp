#include "driver/modbus/modbus_serial.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "common/Utility.h"
#include "driver/driver_utils.h"
#include "driver/modbus/modbus_frames.h"

namespace tessivar {
namespace {

constexpr int kCrcLength = kRtuFraming.checksum;

using Clock = std::chrono::steady_clock;

// The quiet that ends what a drain drops: three and a half characters, at
// least 2 ms, behind a whole frame; behind bytes that end none, a USB
// adapter's tick (it hands received bytes over every 1 to 16 ms, so a
// shorter gap may lie inside a frame).
constexpr int kMinimumGapMs = 2;
constexpr int kAdapterTickMs = 20;

// The line of bytes dropped as not the reply (communication level).
std::string DroppedText(const RtuLine::Dropped& d) {
  switch (d.why) {
    case RtuLine::Drop::kEcho: return "Echo of the request, dropped.";
    case RtuLine::Drop::kCopy: return "Copy of an earlier reply, dropped.";
    case RtuLine::Drop::kEarly: return "Frame before the reply could come, dropped.";
    case RtuLine::Drop::kLate: return StrFormat("Late reply of unit %d, dropped.", d.unit);
    case RtuLine::Drop::kNoise: return "Bytes that begin no frame, dropped.";
    case RtuLine::Drop::kForeign: break;
  }
  return "Frame that does not answer the request, dropped.";
}

// The input register the node scan reads: the adapter's product code.
constexpr uint16_t kProbeRegister = 0x1002;

}  // namespace

ModbusSerial::ModbusSerial() : Modbus("ModbusSerial") {}

ModbusSerial::~ModbusSerial() = default;

void ModbusSerial::SetTickSource(TickSource ticks) {
  ticks_ = std::move(ticks);
  if (port_) port_->SetTickSource(ticks_);
}

void ModbusSerial::Pause(int ms) const {
  if (ms <= 0) return;
  const auto until = Clock::now() + std::chrono::milliseconds(ms);
  if (!abort_) {
    std::this_thread::sleep_until(until);
    return;
  }
  // A stop does not sit out a long turnaround; a short one is one wait.
  constexpr auto kSlice = std::chrono::milliseconds(20);
  while (Clock::now() < until && !abort_()) std::this_thread::sleep_until(std::min(until, Clock::now() + kSlice));
}

int ModbusSerial::SendFrame(int length, int delayMs, int replyLength) {
  const uint16_t crc = Crc16(tx_, static_cast<unsigned>(length));
  tx_[length] = static_cast<uint8_t>(crc & 0xFF);
  tx_[length + 1] = static_cast<uint8_t>(crc >> 8);
  txLength_ = length;
  Pause(delayMs);
  // A reply that came after an earlier request had timed out is still on the
  // line or on its way; it must not be read as the answer to this request.
  // The unit check tells replies of other units apart, so only a request to
  // the unit that did not answer waits out the rest of that reply's time.
  RtuLine& line = port_->Line();
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(line.LateReplyUntil(tx_[0]) - Clock::now());
  DrainLine(static_cast<int>(std::max<long long>(left.count(), 0)));
  // A stop asked for meanwhile: the request does not go out.
  if (port_->Aborted()) return kSerWriteTimeout;
  const int r = port_->Write(tx_, length + kCrcLength);
  if (r > 0)
    line.Begin(tx_, length + kCrcLength, replyLength, port_->SentAt(), static_cast<int>(port_->ReadTimeoutMs()),
               port_->LinePace());
  return r;
}

void ModbusSerial::DrainLine(int waitMs, int limitMs, int gapMs) {
  // A drain that met bytes may have cut a frame that was still arriving: its
  // rest is dropped too, up to a gap of quiet, for at most `limitMs` (a line
  // that never falls quiet still gets its request). The gap is three and a
  // half characters behind a whole frame, a USB adapter's tick behind bytes
  // that end none.
  const auto character = port_->CharacterTime();
  const int frameGapMs =
      std::max({kMinimumGapMs, gapMs,
                static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(character * 7 / 2).count())});
  const int tickGapMs = std::max(frameGapMs, kAdapterTickMs);
  const auto until =
      Clock::now() + std::chrono::milliseconds(limitMs >= 0 ? limitMs : static_cast<int>(port_->ReadTimeoutMs()));
  uint8_t tail[kTxBufferSize];
  int tailLength = 0;
  int dropped = port_->DiscardInput(waitMs, tail, sizeof tail, &tailLength);
  while (dropped > 0 && Clock::now() < until && !port_->Aborted()) {
    dropped = port_->DiscardInput(RtuLine::EndsAFrame(tail, tailLength) ? frameGapMs : tickGapMs, tail,
                                  sizeof tail, &tailLength);
  }
  port_->Line().Drained(tail, tailLength, Clock::now());
}

int ModbusSerial::ReadReply(const char* function) {
  RtuLine& line = port_->Line();
  auto log = [&] {
    for (const RtuLine::Dropped& d : line.TakeDropped())
      Log(DRV_LOG_COMM, StrFormat("[Warning] %s RxLen: %d. Func: %s", DroppedText(d).c_str(), d.length, function));
  };
  using Kind = RtuLine::Step::Kind;
  for (;;) {
    // A stop ends the wait as a time-out.
    if (port_->Aborted()) {
      log();
      return kSerReadTimeout;
    }
    const RtuLine::Step step = line.Next(port_->Now());
    log();
    if (step.kind == Kind::kRead) {
      const int r = port_->ReadBlock(rx_, kRxBufferSize, step.waitMs);
      if (r < 0) return r;
      if (r > 0) {
        line.Received(rx_, r, port_->ReceivedAt());
      } else if (step.quietIfNone) {
        line.Quiet();
      }
      continue;
    }
    if (step.kind == Kind::kTimedOut) return kSerReadTimeout;
    if (step.kind == Kind::kCutShort) return kMbShortReply;
    // The bytes behind the reply are the next frame's: the drain before
    // the next request meets them.
    const std::vector<uint8_t> behind = line.TakeBehind();
    port_->Unread(behind.data(), static_cast<int>(behind.size()));
    const int length = std::min(line.FrameLength(), kRxBufferSize);
    std::memcpy(rx_, line.Frame(), static_cast<size_t>(length));
    std::memset(rx_ + length, 0, static_cast<size_t>(kRxBufferSize - length));
    return length;
  }
}

ModbusSerial::Transaction ModbusSerial::PutProbe(uint8_t unit, uint8_t* value, const char* function) {
  const uint8_t probe[6] = {unit, kFcReadInputRegisters, kProbeRegister >> 8, kProbeRegister & 0xFF, 0x00, 0x01};
  std::memcpy(tx_, probe, sizeof probe);
  Transaction x;
  x.function = function;
  x.logFailures = false;
  x.frameLength = sizeof probe;
  x.dst = value;
  x.n = kProbeValueLength;
  x.reply = ReplyOf(kRtuFraming, ReplyForm::kCounted, x.n);
  x.checkByteCount = true;
  return x;
}

void ModbusSerial::ProbeEcho(const Transaction& x) {
  uint8_t request[kTxBufferSize];
  std::memcpy(request, tx_, static_cast<size_t>(x.frameLength));
  uint8_t value[kProbeValueLength] = {};
  Transaction probe = PutProbe(tx_[0], value, x.function);
  probe.delayMs = x.delayMs;
  Transact(probe);
  std::memcpy(tx_, request, static_cast<size_t>(x.frameLength));
}

int ModbusSerial::Transact(const Transaction& x) {
  RtuLine& line = port_->Line();
  // A single write or diagnostic is answered with its own bytes: whether
  // the line brings them back first must be known before they come.
  if (line.WantsEchoProbe(tx_[1])) ProbeEcho(x);
  std::memset(rx_, 0, sizeof rx_);
  int r = SendFrame(x.frameLength, x.delayMs, x.reply.length);
  // A failure a stop caused says nothing about the device.
  const bool log = x.logFailures && !port_->Aborted();
  if (r <= 0) {
    if (log)
      Log(DRV_LOG_DEVELOPER, StrFormat("[Error] Write failed. ErrCode: %d. TxLen: %d. Func: %s", r,
                                       x.frameLength + kCrcLength, x.function));
    return r;
  }
  r = ReadReply(x.function);
  const int check = r < 0 ? r : CheckRtuReply(tx_, rx_, r);
  // After a time-out (also one that cut a reply short) the reply may still
  // come.
  RtuLine::Failure failure = RtuLine::Failure::kNone;
  if (r == kSerReadTimeout) {
    failure = RtuLine::Failure::kTimedOut;
  } else if (r == kMbShortReply) {
    failure = RtuLine::Failure::kCutShort;
  } else if (check != 1) {
    failure = RtuLine::Failure::kRefused;
  }
  line.End(failure, Clock::now());
  if (r < 0) {
    if (log && !port_->Aborted())
      Log(DRV_LOG_DEVELOPER, StrFormat(x.readFailedFormat, r, x.reply.length, x.function));
    return r;
  }
  if (check != 1) {
    if (check == kMbOtherException) NoteException(rx_[2]);
    return check;
  }
  // A write is done only when the reply echoes what was written.
  const int echo = CheckWriteReply(tx_, x.frameLength, rx_, r - kCrcLength);
  if (echo != 1) {
    if (echo == kMbWriteMismatch) Log(DRV_LOG_DEVELOPER, WriteMismatchLine(tx_, rx_, x.function));
    return echo;
  }
  if (x.checkByteCount && rx_[2] != x.n) return static_cast<int>(kMbShortReply);
  // Never copy more than the reply carries.
  if (x.reply.dataOffset + x.n > r - kCrcLength) return static_cast<int>(kMbShortReply);
  if (x.n > 0) std::memcpy(x.dst, rx_ + x.reply.dataOffset, static_cast<size_t>(x.n));
  return 1;
}

int ModbusSerial::TxGetRxData(const uint8_t* request, int requestLength, uint8_t* dst, int n, int /*ignored*/) {
  return Guard("ModbusSerial::TxGetRxData", [&] {
    if (!port_) return static_cast<int>(kDrvNoInstance);
    Transaction x;
    x.frameLength = PutRequest({.head = request, .headLength = requestLength, .dst = dst, .n = n}, kRtuFraming,
                               ReplyForm::kCounted, n, tx_, &x.reply);
    if (x.frameLength == 0) return static_cast<int>(kSerBadParameter);
    x.function = "ModbusSerial::TxGetRxData";
    x.delayMs = requestDelayMs_;
    x.dst = dst;
    x.n = n;
    x.checkByteCount = true;
    return Transact(x);
  });
}

int ModbusSerial::TxGetRxDataEcho(const uint8_t* request, int requestLength, uint8_t* dst, int n, int logFlag) {
  return Guard("ModbusSerial::TxGetRxDataEcho", [&] {
    if (!port_) return static_cast<int>(kDrvNoInstance);
    Transaction x;
    x.frameLength = PutRequest({.head = request, .headLength = requestLength, .dst = dst, .n = n}, kRtuFraming,
                               ReplyForm::kEchoed, n, tx_, &x.reply);
    if (x.frameLength == 0) return static_cast<int>(kSerBadParameter);
    x.function = "ModbusSerial::TxGetRxDataEcho";
    x.readFailedFormat = "[Error]  Read failed. ErrCode: %d. RxLen: %d. Func: %s";
    x.logFailures = logFlag == 1;
    x.delayMs = requestDelayMs_;
    x.dst = dst;
    x.n = n;
    return Transact(x);
  });
}

int ModbusSerial::TxCheckResult(const uint8_t* header, int headerLength, const uint8_t* data, int dataLength) {
  return Guard("ModbusSerial::TxCheckResult", [&] {
    if (!port_) return static_cast<int>(kDrvNoInstance);
    Transaction x;
    x.frameLength = PutRequest({.head = header,
                                .headLength = headerLength,
                                .body = TxArguments::kCounted,
                                .data = data,
                                .dataLength = dataLength},
                               kRtuFraming, ReplyForm::kEchoed, kEchoedValueLength, tx_, &x.reply);
    if (x.frameLength == 0) return static_cast<int>(kSerBadParameter);
    x.function = "ModbusSerial::TxCheckResult";
    x.delayMs = writeDelayMs_;
    return Transact(x);
  });
}

int ModbusSerial::TxRequest(const uint8_t* header, int headerLength, int kind, uint8_t* dst, int n,
                            const uint8_t* data, int dataLength) {
  return Guard("ModbusSerial::TxRequest", [&] {
    if (!port_) return static_cast<int>(kDrvNoInstance);
    // The reply is read to its length: a read's n data bytes; a single write
    // echoes the address field and the data (2 bytes for functions 5 and 6,
    // the whole data for function 8); a multiple write its quantity.
    TxArguments::Body body = TxArguments::kCounted;
    ReplyForm form = ReplyForm::kEchoed;
    int replyData = kEchoedValueLength;
    if (kind == kRequestRead) {
      body = TxArguments::kNone;
      form = ReplyForm::kCounted;
      replyData = n;
    } else if (kind == kRequestSingleWrite) {
      body = TxArguments::kRaw;
      replyData = dataLength;
    }
    Transaction x;
    x.frameLength =
        PutRequest({header, headerLength, body, data, dataLength, dst, n}, kRtuFraming, form, replyData, tx_, &x.reply);
    if (x.frameLength == 0) return static_cast<int>(kSerBadParameter);
    x.function = "ModbusSerial::TxRequest";
    x.logFailures = false;
    x.delayMs = requestDelayMs_;
    x.dst = dst;
    x.n = n;
    x.checkByteCount = kind == kRequestRead;
    return Transact(x);
  });
}

int ModbusSerial::ScanDevice(int unit, ScanHits& hits, int& counter, int /*windowMs*/) {
  return Guard("ModbusSerial::ScanDevice", [&] {
    if (!port_) return static_cast<int>(kDrvNoInstance);
    SerialScanHit hit;
    static_assert(sizeof hit.value == kProbeValueLength);
    const int r = Transact(PutProbe(static_cast<uint8_t>(unit), hit.value, "ModbusSerial::ScanDevice"));
    if (r != 1) return r;
    hit.portText = StrFormat("%d", port_->PortNumber());
    hit.unitText = StrFormat("%d", unit);
    hit.settingsText = port_->SettingsText();
    hits.serial.push_back(std::move(hit));
    ++counter;
    return 1;
  });
}

void ModbusSerial::EmptyLine() {
  // A device held up answers every request that waited for it, one after
  // another, each after its own turnaround; their answers end within a few
  // read time-outs.
  constexpr int kReadTimeouts = 4;
  if (port_ && port_->IsOpen())
    DrainLine(kAdapterTickMs, kReadTimeouts * static_cast<int>(port_->ReadTimeoutMs()), kAdapterTickMs);
}

int ModbusSerial::CloseConnection() { return port_ ? port_->Close() : static_cast<int>(kDrvNoInstance); }

int ModbusSerial::DeleteConnection() {
  port_.reset();
  return 1;
}

int ModbusSerial::IsConnected() { return port_ && port_->IsOpen() ? 1 : 0; }

int ModbusSerial::OpenConnection(const SerialCommSetting& settings, int /*a*/, int /*b*/) {
  CloseConnection();
  if (!port_) {
    port_.reset(new (std::nothrow) DriverSerialPort());
    if (!port_) return kDrvOutOfMemory;
    if (ticks_) port_->SetTickSource(ticks_);
    ApplyAbort();
  }
  requestDelayMs_ = settings.requestDelayMs;
  writeDelayMs_ = settings.writeDelayMs;
  const unsigned readTimeout = settings.timeoutMs > 0 ? static_cast<unsigned>(settings.timeoutMs) : 0u;
  const int r = port_->Open(settings.comPort, settings.baudRate, settings.dataBits, settings.parityCode,
                            settings.stopBitsCode, readTimeout, settings.secondTimeoutMs);
  return r == 1 ? 1 : static_cast<int>(kSerCannotOpen);
}

int ModbusSerial::Reconnect() {
  if (!port_) return kDrvNoInstance;
  const int r = port_->ReconnectDue();
  if (r != ReconnectGate::kTryNow) return r;
  Log(DRV_LOG_GENERAL, "Channel. Try reconnecting...");
  return port_->Reopen();
}

void ModbusSerial::TransportErrorText(int code, std::string& text) const { DriverSerialPort::ErrorText(code, text); }

}  // namespace tessivar
