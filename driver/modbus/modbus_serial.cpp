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

// The quiet that ends what a drain drops: three and a half characters, at
// least 2 ms, behind a whole frame; behind bytes that end none, a USB
// adapter's tick (it hands received bytes over every 1 to 16 ms, so a
// shorter gap may lie inside a frame).
constexpr int kMinimumGapMs = 2;
constexpr int kAdapterTickMs = 20;

// The last two of `length` bytes are the CRC of the others.
bool CrcEndsAt(const uint8_t* frame, int length) {
  if (length <= kCrcLength) return false;
  const uint16_t crc = Crc16(frame, static_cast<unsigned>(length - kCrcLength));
  return frame[length - 2] == (crc & 0xFF) && frame[length - 1] == (crc >> 8);
}

// Some frame ends with the last of `length` bytes: a sound CRC over it.
bool EndsAFrame(const uint8_t* bytes, int length) {
  constexpr int kShortestFrame = 4;
  for (int start = 0; start + kShortestFrame <= length; ++start) {
    if (CrcEndsAt(bytes + start, length - start)) return true;
  }
  return false;
}

// The line of a frame dropped as not the reply (communication level).
const char* DroppedText(RtuLine::Verdict verdict, bool early) {
  switch (verdict) {
    case RtuLine::Verdict::kEcho: return "Echo of the request, dropped.";
    case RtuLine::Verdict::kCopy: return "Copy of an earlier reply, dropped.";
    default:
      return early ? "Frame before the reply could come, dropped." : "Frame that does not answer the request, dropped.";
  }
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
  RtuLine& line = port_->Line();
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(line.LateReplyUntil(tx_[0]) - Clock::now());
  DrainLine(static_cast<int>(std::max<long long>(left.count(), 0)));
  // A stop asked for meanwhile: the request does not go out.
  if (port_->Aborted()) return kSerWriteTimeout;
  line.Begin(tx_, length + kCrcLength);
  return port_->Write(tx_, length + kCrcLength);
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
    dropped = port_->DiscardInput(EndsAFrame(tail, tailLength) ? frameGapMs : tickGapMs, tail, sizeof tail,
                                  &tailLength);
  }
  port_->Line().Drained(tail, tailLength, Clock::now());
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
  // Both frames are at least as long as the shorter one.
  int r = readTo(std::min(expected, request));
  if (r < 0) return r;
  // The request's bytes whole: the line tells its echo from the reply of
  // functions 5, 6 and 8. On a line without echo they come back only as
  // that reply, which is as long as the request.
  const bool asRequest = std::memcmp(rx_, tx_, static_cast<size_t>(have)) == 0;
  if (asRequest && expected == request) return request;
  if (!asRequest || port_->Line().echo() == RtuLine::Echo::kNoEcho) {
    // The reply, as long as it says: a counted reply gives its byte count.
    ReplyForm form = ReplyForm::kEchoed;
    int length = expected;
    if (ReplyFormOf(tx_[1], &form) && form == ReplyForm::kCounted) length = ReplyOf(kRtuFraming, form, rx_[2]).length;
    if (have > length) {
      port_->Unread(rx_ + length, have - length);
      std::memset(rx_ + length, 0, static_cast<size_t>(have - length));
      return length;
    }
    r = readTo(length);
    return r < 0 ? r : length;
  }
  if (expected > request) return request;  // the request's bytes whole: its echo
  // A shorter reply whose bytes are the request's so far: the bytes behind
  // them tell. The request's own to its end: the echo, read whole.
  while (have < request) {
    r = port_->ReadCounting(rx_ + have, kRxBufferSize - have, 1, counter, -1);
    if (r < 0) return r == kSerReadTimeout && CrcEndsAt(rx_, expected) ? expected : r;
    if (rx_[have] != tx_[have]) {
      // Not the request: its first `expected` bytes were the reply, and what
      // came behind belongs to the next frame.
      ++have;
      port_->Unread(rx_ + expected, have - expected);
      std::memset(rx_ + expected, 0, static_cast<size_t>(have - expected));
      return expected;
    }
    ++have;
  }
  return request;
}

bool ModbusSerial::CameTooEarly(int length) const {
  // The request leaves no earlier than SentAt, and a frame is complete no
  // later than ReceivedAt.
  return port_->ReceivedAt() < port_->SentAt() + port_->FastestReply(txLength_ + kCrcLength, length);
}

bool ModbusSerial::CouldBeTheReply(int length) const {
  if (length < kExceptionReplyLength || !CrcEndsAt(rx_, length)) return false;
  return rx_[0] == tx_[0] && (rx_[1] & ~kFcExceptionBit) == tx_[1];
}

int ModbusSerial::ReadReply(int expected, const char* function) {
  // A read that times out after some bytes of the reply have come is a
  // reply cut short; one that saw nothing at all keeps the port's time-out
  // code.
  RtuLine& line = port_->Line();
  uint16_t counter = 0;
  auto dropped = [&](RtuLine::Verdict verdict, int length, bool early) {
    Log(DRV_LOG_COMM,
        StrFormat("[Warning] %s RxLen: %d. Func: %s", DroppedText(verdict, early), length, function));
  };
  // The reply's first byte is waited for one read time-out from the request
  // on, also across dropped frames and behind a frame kept; past it, what
  // has come already is still read.
  const auto deadline = port_->SentAt() + std::chrono::milliseconds(port_->ReadTimeoutMs());
  // The frame the line holds, and the first that cannot answer the request
  // (the result when nothing better comes).
  int held = 0;
  int foreign = 0;
  bool foreignEarly = false;
  int firstWaitMs = -1;
  for (;;) {
    const int length = ReadFrame(expected, firstWaitMs, &counter);
    const bool nothingMore = length == kSerReadTimeout && counter == 0;
    if (held > 0) {
      if (nothingMore && line.TakeHeld()) {
        std::memcpy(rx_, held_, static_cast<size_t>(held));
        return held;
      }
      // Something came behind it, or it may be an echo: not the reply.
      dropped(line.HeldAs(), held, false);
      held = 0;
    }
    if (length < 0) {
      if (foreign > 0 && nothingMore) {
        std::memcpy(rx_, foreign_, static_cast<size_t>(foreign));
        return foreign;
      }
      if (foreign > 0) dropped(RtuLine::Verdict::kForeign, foreign, foreignEarly);
      return length == kSerReadTimeout && counter > 0 ? kMbShortReply : length;
    }
    RtuLine::Frame frame;
    frame.bytes = rx_;
    frame.length = length;
    frame.sound = CouldBeTheReply(length);
    frame.early = CameTooEarly(length);
    frame.at = port_->ReceivedAt();
    const RtuLine::Verdict verdict = line.Judge(frame);
    if (verdict == RtuLine::Verdict::kReply) {
      if (foreign > 0) dropped(RtuLine::Verdict::kForeign, foreign, foreignEarly);
      return length;
    }
    if (verdict == RtuLine::Verdict::kHold) {
      std::memcpy(held_, rx_, static_cast<size_t>(length));
      held = length;
    } else if (verdict == RtuLine::Verdict::kForeign && foreign == 0) {
      std::memcpy(foreign_, rx_, static_cast<size_t>(length));
      foreign = length;
      foreignEarly = frame.early;
    } else {
      dropped(verdict, length, frame.early);
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    firstWaitMs = static_cast<int>(std::max<long long>(left.count(), 0));
    std::memset(rx_, 0, static_cast<size_t>(length));
    counter = 0;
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
  RtuLine::Failure failure = RtuLine::Failure::kNone;
  if (r == kSerReadTimeout) {
    failure = RtuLine::Failure::kTimedOut;
  } else if (r == kMbShortReply) {
    failure = RtuLine::Failure::kCutShort;
  } else if (check != 1) {
    failure = RtuLine::Failure::kRefused;
  }
  line.End(check == 1 ? rx_ : nullptr, r, failure, Clock::now(), static_cast<int>(port_->ReadTimeoutMs()));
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
