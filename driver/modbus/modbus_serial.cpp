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

constexpr int kExceptionReplyLength = ExceptionReplyLength(kRtuFraming);
constexpr int kCrcLength = kRtuFraming.checksum;

using Clock = std::chrono::steady_clock;

// The quiet time that ends a frame on the line: three and a half characters,
// never less than this.
constexpr int kMinimumGapMs = 2;

// What a device may take to turn round after the request has crossed the
// line: a frame that may be the echo waits that long for the reply behind
// it.
constexpr int kTurnaroundAllowanceMs = 10;

// The lines of frames dropped as not the reply (communication level).
constexpr const char* kEchoDropped = "Echo of the request, dropped.";
constexpr const char* kCopyDropped = "Copy of an earlier reply, dropped.";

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

int ModbusSerial::SendFrame(int length, int delayMs) {
  const uint16_t crc = Crc16(tx_, static_cast<unsigned>(length));
  tx_[length] = static_cast<uint8_t>(crc & 0xFF);
  tx_[length + 1] = static_cast<uint8_t>(crc >> 8);
  txLength_ = length;
  Pause(delayMs);
  // A reply that came after an earlier request had timed out is still on the
  // line or on its way; it must not be read as the answer to this request.
  // The unit check tells replies of other units apart, so only a request to
  // the unit that did not answer waits out the rest of that reply's time.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(line_->LateReplyUntil(tx_[0]) - Clock::now());
  DrainLine(static_cast<int>(std::max<long long>(left.count(), 0)));
  // A stop asked for meanwhile: the request does not go out.
  if (port_->Aborted()) return kSerWriteTimeout;
  line_->Begin(tx_, length + kCrcLength);
  return port_->Write(tx_, length + kCrcLength);
}

void ModbusSerial::DrainLine(int waitMs) {
  // A drain that met bytes may have cut a frame that was still arriving: its
  // rest is dropped too, up to a gap of quiet, for at most a read time-out
  // (a line that never falls quiet still gets its request).
  const auto gap = port_->CharacterTime() * 7 / 2;
  const int gapMs = std::max(kMinimumGapMs, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(gap).count()));
  const auto until = Clock::now() + std::chrono::milliseconds(port_->ReadTimeoutMs());
  uint8_t kept[kTxBufferSize];
  constexpr int kKeep = sizeof kept;
  int dropped = port_->DiscardInput(waitMs, kept, kKeep);
  int total = std::max(dropped, 0);
  while (dropped > 0 && Clock::now() < until && !port_->Aborted()) {
    const int at = std::min(total, kKeep);
    dropped = port_->DiscardInput(gapMs, kept + at, kKeep - at);
    total += std::max(dropped, 0);
  }
  line_->Drained(kept, total);
}

int ModbusSerial::ReadFrame(int expected, int firstWaitMs, uint16_t* counter) {
  int r = port_->ReadCounting(rx_, kRxBufferSize, 1, counter, firstWaitMs);
  if (r < 0) return r;
  r = port_->ReadCounting(rx_ + 1, kRxBufferSize - 1, 1, counter, -1);
  if (r < 0) return r;
  // The frame's own length, so that a frame meant for another request is
  // read whole: the request's echo, exception replies, this request's
  // reply, then the lengths the function codes give.
  const uint8_t function = rx_[1];
  if (rx_[0] == tx_[0] && function == tx_[1]) return ReadEchoOrReply(expected, 2, counter);
  int length = expected;
  int have = 2;
  ReplyForm form = ReplyForm::kEchoed;
  if (function > kFcExceptionBit) {
    length = kExceptionReplyLength;
  } else if (function != tx_[1] && ReplyFormOf(function, &form)) {
    if (form == ReplyForm::kCounted) {
      r = port_->ReadCounting(rx_ + 2, kRxBufferSize - 2, 1, counter, -1);
      if (r < 0) return r;
      have = 3;
      length = ReplyOf(kRtuFraming, form, rx_[2]).length;
    } else {
      length = ReplyOf(kRtuFraming, form, kEchoedValueLength).length;
    }
  }
  if (length < have || length > kRxBufferSize) length = expected;
  r = port_->ReadCounting(rx_ + have, kRxBufferSize - have, length - have, counter, -1);
  if (r < 0) return r;
  return length;
}

int ModbusSerial::ReadEchoOrReply(int expected, int have, uint16_t* counter) {
  const int request = txLength_ + kCrcLength;
  auto readTo = [&](int length) {
    const int r = length > have ? port_->ReadCounting(rx_ + have, kRxBufferSize - have, length - have, counter, -1) : 0;
    if (r < 0) return r;
    have = std::max(have, length);
    return have;
  };
  auto crcEndsAt = [&](int length) {
    const uint16_t crc = Crc16(rx_, static_cast<unsigned>(length - kCrcLength));
    return rx_[length - 2] == (crc & 0xFF) && rx_[length - 1] == (crc >> 8);
  };
  // Both frames are at least as long as the shorter one.
  int r = readTo(std::min(expected, request));
  if (r < 0) return r;
  if (expected == request || std::memcmp(rx_, tx_, static_cast<size_t>(have)) != 0) {
    r = readTo(expected);
    return r < 0 ? r : expected;
  }
  // So far the request's bytes: a frame that ends where the other one does
  // with a sound CRC is that one.
  if (expected < request) {
    if (crcEndsAt(expected)) return expected;
    r = readTo(request);
    return r < 0 ? r : request;
  }
  if (crcEndsAt(request)) return request;
  r = readTo(expected);
  return r < 0 ? r : expected;
}

bool ModbusSerial::CameTooEarly(int length) const {
  // The request leaves at SentAt; no reply of `length` bytes can be complete
  // before both have crossed the line.
  const auto crossing = port_->CharacterTime() * (txLength_ + kCrcLength + length);
  return port_->ReceivedAt() < port_->SentAt() + crossing;
}

bool ModbusSerial::CouldBeTheReply(int length) const {
  if (length < kExceptionReplyLength) return false;
  const uint16_t crc = Crc16(rx_, static_cast<unsigned>(length - kCrcLength));
  if (rx_[length - 2] != (crc & 0xFF) || rx_[length - 1] != (crc >> 8)) return false;
  return rx_[0] == tx_[0] && (rx_[1] & ~kFcExceptionBit) == tx_[1];
}

int ModbusSerial::ReadReply(int expected, const char* function) {
  // A read that times out after some bytes of the reply have come is a
  // reply cut short; one that saw nothing at all keeps the port's time-out
  // code.
  uint16_t counter = 0;
  auto dropped = [&](const char* what, int length) {
    Log(DRV_LOG_COMM, StrFormat("[Warning] %s RxLen: %d. Func: %s", what, length, function));
  };
  // The reply's first byte is waited for one read time-out from the request
  // on, also across dropped frames; past it, what has come already is still
  // read.
  const auto deadline = port_->SentAt() + std::chrono::milliseconds(port_->ReadTimeoutMs());
  const auto character = port_->CharacterTime();
  const auto requestCrossed = port_->SentAt() + character * (txLength_ + kCrcLength);
  // A frame that may be an echo or a copy is held until the reply behind it
  // could have ended (plus the quiet gap and a device's turnaround); it is
  // the reply when nothing comes by then.
  const auto holdUntil = port_->SentAt() + character * (txLength_ + kCrcLength + expected) +
                         std::max<std::chrono::nanoseconds>(character * 7 / 2, std::chrono::milliseconds(kMinimumGapMs)) +
                         std::chrono::milliseconds(kTurnaroundAllowanceMs);
  int held = 0;
  const char* heldText = "";
  int firstWaitMs = -1;
  for (;;) {
    const int length = ReadFrame(expected, firstWaitMs, &counter);
    if (length == kSerReadTimeout && counter == 0 && held > 0) {
      std::memcpy(rx_, held_, static_cast<size_t>(held));
      line_->HeldTaken();
      return held;
    }
    if (length < 0) return length == kSerReadTimeout && counter > 0 ? kMbShortReply : length;
    RtuLine::Frame frame;
    frame.bytes = rx_;
    frame.length = length;
    frame.sound = CouldBeTheReply(length);
    frame.early = CameTooEarly(length);
    frame.beforeRequestCrossed = port_->ReceivedAt() < requestCrossed;
    frame.at = port_->ReceivedAt();
    const RtuLine::Verdict verdict = line_->Judge(frame);
    switch (verdict) {
      case RtuLine::Verdict::kReply:
        if (held > 0) {
          dropped(heldText, held);
          line_->HeldFollowed();
        }
        return length;
      case RtuLine::Verdict::kMaybeEcho:
      case RtuLine::Verdict::kMaybeCopy:
        heldText = verdict == RtuLine::Verdict::kMaybeEcho ? kEchoDropped : kCopyDropped;
        std::memcpy(held_, rx_, static_cast<size_t>(length));
        held = length;
        break;
      case RtuLine::Verdict::kEarly:
        dropped("Frame before the reply could come, dropped.", length);
        break;
      case RtuLine::Verdict::kEcho:
        dropped(kEchoDropped, length);
        break;
      case RtuLine::Verdict::kCopy:
        dropped(kCopyDropped, length);
        break;
    }
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>((held > 0 ? std::min(holdUntil, deadline) : deadline) - Clock::now());
    firstWaitMs = static_cast<int>(std::max<long long>(left.count(), 0));
    std::memset(rx_, 0, static_cast<size_t>(length));
    counter = 0;
  }
}

int ModbusSerial::Transact(const Transaction& x) {
  std::lock_guard<std::mutex> guard(line_->lock);
  std::memset(rx_, 0, sizeof rx_);
  int r = SendFrame(x.frameLength, x.delayMs);
  // A failure a stop caused says nothing about the device.
  const bool log = x.logFailures && !port_->Aborted();
  if (r <= 0) {
    if (log)
      Log(DRV_LOG_DEVELOPER, StrFormat("[Error] Write failed. ErrCode: %d. TxLen: %d. Func: %s", r,
                                       x.frameLength + kCrcLength, x.function));
    return r;
  }
  r = ReadReply(x.reply.length, x.function);
  const int check = r < 0 ? r : CheckRtuReply(tx_, rx_, r);
  // After a time-out (also one that cut a reply short) the reply may still
  // come.
  const bool timedOut = r == kSerReadTimeout || r == kMbShortReply;
  line_->End(check == 1 ? rx_ : nullptr, r, timedOut, Clock::now(), static_cast<int>(port_->ReadTimeoutMs()));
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
    const uint8_t probe[6] = {
        static_cast<uint8_t>(unit), kFcReadInputRegisters, kProbeRegister >> 8, kProbeRegister & 0xFF, 0x00, 0x01};
    std::memcpy(tx_, probe, sizeof probe);
    SerialScanHit hit;
    Transaction x;
    x.function = "ModbusSerial::ScanDevice";
    x.logFailures = false;
    x.frameLength = sizeof probe;
    x.delayMs = 0;
    x.dst = hit.value;
    x.n = sizeof hit.value;
    x.reply = ReplyOf(kRtuFraming, ReplyForm::kCounted, x.n);
    x.checkByteCount = true;
    const int r = Transact(x);
    if (r != 1) return r;
    hit.portText = StrFormat("%d", port_->PortNumber());
    hit.unitText = StrFormat("%d", unit);
    hit.settingsText = port_->SettingsText();
    hits.serial.push_back(std::move(hit));
    ++counter;
    return 1;
  });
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
  line_ = RtuLineOf(port_->LinePath());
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
