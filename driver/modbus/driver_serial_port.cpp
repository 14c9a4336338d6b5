/*
 * Runs a COM port for the driver. Open stores the line settings, and OpenStored applies them,
 * derives the character time and restores what an earlier port on the same device path left in a
 * process-wide store, which each close of an open device refills. Writes flush only the output
 * queue. Every read goes through ReadSome, which serves bytes given back by Unread first, then a
 * memory line when one is set, then the device, in slices of at most 20 ms when an abort check is
 * set. Most methods take the recursive lock_, so the private helpers run under it and may call one
 * another. A device reported gone is closed on failure, leaving reopening to ReconnectDue and
 * Reopen.
 */
#include "driver/modbus/driver_serial_port.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <map>

#include "common/Utility.h"
#include "driver/driver_utils.h"
#include "driver/modbus/code_text.h"

namespace tessivar {
namespace {

constexpr int kBaudRates[] = {110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                              19200, 38400, 56000, 57600, 115200, 128000, 256000};

// A write never gets less than this bound when the caller's time-out is 0.
constexpr int kDefaultWriteBoundMs = 1000;
// With an abort check set, no single read wait is longer than this.
constexpr int kAbortSliceMs = 20;

// A memory line's character, when its bytes past the early ones come (in
// time for any reply it carries), and where its clock stands once it has
// brought all it holds.
constexpr std::chrono::microseconds kMemoryCharacter{1};
constexpr std::chrono::microseconds kMemoryInTime{500};
constexpr std::chrono::hours kMemoryDone{1};

// A USB adapter hands received bytes over every 1 to 16 ms, so a shorter
// silence may lie inside a frame.
constexpr std::chrono::milliseconds kAdapterTick{20};

// What the lines of closed ports brought, by device path.
struct KeptLines {
  std::mutex lock;
  // Keyed by the device path string; an entry is erased when a port of that path opens and takes
  // it, so a record serves one reopen.
  std::map<std::string, RtuLine::Brought> lines;
};
KeptLines& Kept() {
  static KeptLines* kept = new KeptLines;  // outlives every port, also at exit
  return *kept;
}

// Fits the unsigned read time-out into an int wait: 4000000000 ms becomes 1073741823, while 500
// stays 500.
int ReadWaitMs(unsigned timeoutMs) { return static_cast<int>(std::min<unsigned>(timeoutMs, INT_MAX / 2)); }

// Looked up by Description; kSerCannotOpen is absent here because ErrorText gives it its own text.
constexpr CodeText kDescriptions[] = {
    {kSerNoReconnectNeeded, "Warning. Reconnection does not need"},
    {kSerBadParameter, "Function parameter is invalid."},
    {kSerNoEvent, "Cannot create OVERLAPPED structure's hEvent."},
    {kSerWriteNotPending, "IO Write is failed without pending."},
    {kSerWriteTimeout, "Write timeout."},
    {kSerEventError, "Error in IO Event handle."},
    {kSerReadNotPending, "IO Read is failed without pending."},
    {kSerReadError, "Read error from port."},
    {kSerWriteFailed, "Error in WriteFile function."},
    {kSerReadFailed, "Error in ReadFile function."},
    {kSerReconnectFailed, "Reconection failed, but will retry..."},
    {kSerBufferTooSmall, "Assigned Buffer is not enough than readed."},
    {kSerNotOpen, "Port is not opened."},
    {kSerReadTimeout, "Read timeout."},
};

}  // namespace

DriverSerialPort::DriverSerialPort() = default;

// Closing here keeps an open device's line in the store for the next port on that device.
DriverSerialPort::~DriverSerialPort() { Close(); }

// The values are stored as given, before any check, so Reopen can apply them again and
// SettingsText reports them as the caller passed them.
int DriverSerialPort::Open(int portNumber, int baudRate, int dataBits, int parityCode, int stopCode,
                           unsigned readTimeoutMs, int writeTimeoutMs) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  portNumber_ = portNumber;
  baudRate_ = baudRate;
  dataBits_ = static_cast<uint8_t>(dataBits);
  parity_ = static_cast<uint8_t>(parityCode);
  stopCode_ = static_cast<uint8_t>(stopCode);
  readTimeoutMs_ = readTimeoutMs;
  writeTimeoutMs_ = writeTimeoutMs;
  return OpenStored();
}

int DriverSerialPort::OpenStored() {
  // Closing first means reopening an open port stores its line and drops pending bytes before the
  // device opens again.
  CloseLocked();
  if (device_.Open(qmx::serial::ComPortPath(portNumber_)) != 0) return 0;
  device_.Purge();

  qmx::serial::LineSettings settings;
  const bool known = std::find(std::begin(kBaudRates), std::end(kBaudRates), baudRate_) != std::end(kBaudRates);
  settings.baudRate = known ? baudRate_ : 9600;
  settings.dataBits = dataBits_;
  settings.parity = parity_ >= 1 && parity_ <= 4 ? static_cast<int>(parity_) : static_cast<int>(qmx::serial::kNoParity);
  settings.stopBits = stopCode_ == 2 ? 2 : 1;
  // A failed Apply closes the device, so IsOpen reports 0 rather than a port with unknown
  // settings.
  if (device_.Apply(settings) != 0) {
    device_.Close();
    return 0;
  }
  // Timed by what the device reports after Apply, so a rate the platform rounds is timed as it
  // runs.
  TakeCharacterTime();
  KeptLines& kept = Kept();
  std::lock_guard<std::mutex> keptGuard(kept.lock);
  const auto found = kept.lines.find(qmx::serial::ComPortPath(portNumber_).string());
  if (found != kept.lines.end()) {
    line_.Restore(found->second, std::chrono::steady_clock::now());
    kept.lines.erase(found);
  }
  return 1;
}

// Without a usable query, the stored settings are used. At 9600 baud 8N1: core = 1 + 8 + 0 = 9,
// one stop bit, bit time about 104167 ns, and a character 1e9 × 10 / 9600 = 1041666 ns. With
// parity and two stop bits the character is 12 bits, 1250000 ns.
void DriverSerialPort::TakeCharacterTime() {
  qmx::serial::LineSettings s;
  if (device_.Query(&s) != 0 || s.baudRate <= 0) {
    s.baudRate = baudRate_ > 0 ? baudRate_ : 9600;
    s.dataBits = dataBits_;
    s.parity = parity_ >= 1 && parity_ <= 4 ? static_cast<int>(parity_) : static_cast<int>(qmx::serial::kNoParity);
    s.stopBits = stopCode_ == 2 ? 2 : 1;
  }
  characterCore_ = 1 + s.dataBits + (s.parity != qmx::serial::kNoParity ? 1 : 0);
  stopBits_ = s.stopBits;
  bitNs_ = 1e9 / s.baudRate;
  characterTime_ = std::chrono::nanoseconds(1'000'000'000LL * (characterCore_ + stopBits_) / s.baudRate);
}

RtuLine::Pace DriverSerialPort::LinePace() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  RtuLine::Pace pace;
  // At 9600 baud, 3.5 characters is about 3.6 ms, so the 20 ms tick wins. The character time takes
  // over only below about 1750 baud: at 1200 baud it is 29.2 ms. A memory line keeps this quiet
  // time.
  pace.quiet = std::max<std::chrono::nanoseconds>(characterTime_ * 7 / 2, kAdapterTick);
  if (memory_) {
    pace.requestCharacter = pace.replyCharacter = pace.sample = kMemoryCharacter;
    return pace;
  }
  // A UART has a character at its first stop bit's middle.
  const auto bits = [this](double n) { return std::chrono::nanoseconds(static_cast<long long>(n * bitNs_)); };
  // At 9600 8N1 with two stop bits: request 11 bits (1145833 ns), reply 10 bits, sample point 9.5
  // bits (989583 ns).
  pace.requestCharacter = bits(characterCore_ + stopBits_);
  pace.replyCharacter = bits(characterCore_ + 1);
  pace.sample = bits(characterCore_ + 0.5);
  return pace;
}

std::chrono::steady_clock::time_point DriverSerialPort::Now() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!memory_) return std::chrono::steady_clock::now();
  // While received bytes remain, the clock is the time ReadMemory last stamped. Once all are
  // taken, it is an hour past the send, so any wait measured by it has run out.
  return memory_->at < memory_->received.size() ? receivedAt_ : sentAt_ + kMemoryDone;
}

void DriverSerialPort::Unread(const uint8_t* bytes, int count) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Inserted at the front, so bytes given back last are read before any given back earlier; a
  // count of 0 or less does nothing.
  if (count > 0) pending_.insert(pending_.begin(), bytes, bytes + count);
}

// Takes no lock; its callers already hold lock_. Bytes beyond `size` stay pending.
int DriverSerialPort::TakePending(uint8_t* out, size_t size) {
  const size_t n = std::min(pending_.size(), size);
  std::copy_n(pending_.begin(), n, out);
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
  return static_cast<int>(n);
}

std::chrono::nanoseconds DriverSerialPort::CharacterTime() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return memory_ ? std::chrono::nanoseconds(kMemoryCharacter) : characterTime_;
}

std::chrono::steady_clock::time_point DriverSerialPort::SentAt() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return sentAt_;
}

std::chrono::steady_clock::time_point DriverSerialPort::ReceivedAt() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return receivedAt_;
}

int DriverSerialPort::Close() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  CloseLocked();
  return 1;
}

void DriverSerialPort::KeepLine() {
  if (!device_.IsOpen()) return;
  KeptLines& kept = Kept();
  std::lock_guard<std::mutex> keptGuard(kept.lock);
  // Replaces any earlier record for the same path.
  kept.lines[qmx::serial::ComPortPath(portNumber_).string()] = line_.Keep(std::chrono::steady_clock::now());
}

// KeepLine must run before line_ is reset, or the store would get a fresh line. A port whose
// device is closed, as with a memory line alone, stores nothing.
void DriverSerialPort::CloseLocked() {
  pending_.clear();
  KeepLine();
  line_ = RtuLine();
  if (!device_.IsOpen()) return;
  device_.Purge();
  device_.Close();
}

int DriverSerialPort::IsOpen() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // A memory line counts as open even with no device.
  return memory_ || device_.IsOpen() ? 1 : 0;
}

void DriverSerialPort::UseMemoryLine(MemoryLine* line) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  memory_ = line;
}

// Called with lock_ held. Other failures leave the device open for the caller to retry.
void DriverSerialPort::FailedWithError(int negErrno) {
  // A device that has gone away is closed; the owner reopens it through the
  // reconnection gate.
  if (qmx::serial::SerialDevice::IsDeviceGone(negErrno)) CloseLocked();
}

int DriverSerialPort::Write(const void* data, int length) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Stamped before any check, also for a memory line or a failed write, so SentAt is when the last
  // attempt began.
  sentAt_ = std::chrono::steady_clock::now();
  if (memory_) {
    ++memory_->writes;
    // Counts the write even when the parameters are refused, and never asks whether a device is
    // open.
    return data && length >= 0 ? length : static_cast<int>(kSerBadParameter);
  }
  if (!device_.IsOpen()) return kSerNotOpen;
  if (!data || length < 0) return kSerBadParameter;
  // What has come in stays for the master's drain: flushing it here would
  // cut a frame that is arriving, and its rest would pass for a frame.
  device_.PurgeOutput();
  // A write time-out of 0 or less gives 1000 ms for the whole frame.
  const int bound = writeTimeoutMs_ > 0 ? writeTimeoutMs_ : kDefaultWriteBoundMs;
  const int n = device_.Write(static_cast<const uint8_t*>(data), static_cast<size_t>(length), bound);
  if (n > 0) return n;
  // A device write of no bytes within the bound is a time-out; a negative result is an error that
  // may close a vanished device.
  if (n == 0) return kSerWriteTimeout;
  FailedWithError(n);
  return kSerWriteFailed;
}

// Each block gets its own full wait, so a reply may take longer in total than one time-out. A
// failing call returns only its code; the counter is the caller's way to learn how many bytes
// came. With wanted 0 it returns 0 without reading, even with a null buffer.
int DriverSerialPort::ReadLocked(void* buffer, int size, int wanted, uint16_t* counter, int timeoutMs) {
  if (!memory_ && !device_.IsOpen()) return kSerNotOpen;
  if (size < wanted || (!buffer && wanted > 0)) return kSerBadParameter;
  auto* bytes = static_cast<uint8_t*>(buffer);
  int got = 0;
  while (got < wanted) {
    // Never more than wanted: what follows belongs to no reply of ours.
    const int wait = timeoutMs < 0 ? ReadWaitMs(readTimeoutMs_) : timeoutMs;
    const int r = ReadSome(bytes + got, static_cast<size_t>(wanted - got), wait);
    if (r == 0) return kSerReadTimeout;
    if (r < 0) {
      FailedWithError(r);
      return kSerReadFailed;
    }
    got += r;
    if (counter) *counter = static_cast<uint16_t>(*counter + r);
    // A memory line's time is stamped by ReadMemory instead.
    if (!memory_) receivedAt_ = std::chrono::steady_clock::now();
  }
  return wanted;
}

int DriverSerialPort::ReadBlock(uint8_t* buffer, int size, int waitMs) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!memory_ && !device_.IsOpen()) return kSerNotOpen;
  if (!buffer || size <= 0) return kSerBadParameter;
  // A negative wait becomes 0. Nothing arriving returns 0, not kSerReadTimeout as from Read.
  const int r = ReadSome(buffer, static_cast<size_t>(size), std::max(waitMs, 0));
  if (r < 0) {
    FailedWithError(r);
    return kSerReadFailed;
  }
  if (r > 0 && !memory_) receivedAt_ = std::chrono::steady_clock::now();
  return r;
}

void DriverSerialPort::SetAbort(std::function<bool()> abort) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  abort_ = std::move(abort);
}

// With a memory line, the time-out is not used: a silence or an exhausted line returns 0 at once.
// With an abort check and a 500 ms wait, reads run in 20 ms slices until bytes come, an error
// occurs, the abort answers true or the last slice ends. A 0 from an aborted slice reaches callers
// as a time-out.
int DriverSerialPort::ReadSome(uint8_t* out, size_t size, int timeoutMs) {
  if (!pending_.empty()) return TakePending(out, size);
  if (memory_) return ReadMemory(out, size);
  if (!abort_) return device_.Read(out, size, timeoutMs);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    const int r = device_.Read(out, size, static_cast<int>(std::clamp<long long>(left, 0, kAbortSliceMs)));
    if (r != 0 || left <= kAbortSliceMs || abort_()) return r;
  }
}

int DriverSerialPort::ReadMemory(uint8_t* out, size_t size) {
  MemoryLine& line = *memory_;
  // An exhausted line reads as a time-out.
  if (line.at >= line.received.size()) return 0;
  // A silence before this piece: told once, as a read that saw nothing.
  const int piece = line.pieces;
  // With gaps = 0b10 and piece = 4, the first read gives 4 bytes, the second returns 0 and the
  // third gives the next 4. Pieces from 32 on never fall silent.
  if (piece < 32 && (line.gaps >> piece & 1u) && !line.gapTold) {
    line.gapTold = true;
    return 0;
  }
  size_t n = std::min(size, line.received.size() - line.at);
  if (line.piece > 0) n = std::min(n, line.piece);
  std::copy_n(line.received.data() + line.at, n, out);
  line.at += n;
  ++line.pieces;
  line.gapTold = false;
  // Judged after the advance, so a piece reaching past `early` is stamped as in time, sentAt_ +
  // 500 µs.
  receivedAt_ = line.at <= line.early ? sentAt_ : sentAt_ + kMemoryInTime;
  return static_cast<int>(n);
}

int DriverSerialPort::TakeWaiting(uint8_t* out, size_t size) {
  if (!pending_.empty()) return TakePending(out, size);
  MemoryLine& line = *memory_;
  // Once `waiting` is used up this returns 0, which ends DiscardInput. The `received` bytes are
  // never touched here.
  size_t n = std::min(size, line.waiting.size() - line.waitingAt);
  if (line.piece > 0) n = std::min(n, line.piece);
  std::copy_n(line.waiting.data() + line.waitingAt, n, out);
  line.waitingAt += n;
  return static_cast<int>(n);
}

int DriverSerialPort::DiscardInput(int waitMs, uint8_t* tail, int tailSize, int* tailLength) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!memory_ && !device_.IsOpen()) return kSerNotOpen;
  // With waitMs 0 the deadline is now, so only one read with no wait is made beyond what already
  // waits.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs > 0 ? waitMs : 0);
  int dropped = 0;
  uint8_t scratch[256];
  for (;;) {
    // Rounded up: a wait is never cut short of its end.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    // First what waits, at once; then what comes within the wait.
    const int r = memory_ ? TakeWaiting(scratch, sizeof scratch)
                          : ReadSome(scratch, sizeof scratch, static_cast<int>(std::max<long long>(left, 0)));
    if (r < 0) {
      FailedWithError(r);
      return kSerReadFailed;
    }
    if (tail && tailLength && tailSize > 0 && r > 0) {
      // Shift out what the new bytes push past the tail's size.
      const int add = std::min(r, tailSize);
      const int keep = std::min(*tailLength, tailSize - add);
      std::copy(tail + *tailLength - keep, tail + *tailLength, tail);
      std::copy_n(scratch + r - add, add, tail + keep);
      *tailLength = keep + add;
    }
    dropped += r;
    // Only an empty read ends the loop; with a memory line the first empty take ends it whatever
    // the deadline.
    if (r == 0 && (left <= 0 || memory_ || Aborted())) return dropped;
  }
}

int DriverSerialPort::Read(void* buffer, int size, int wanted) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return ReadLocked(buffer, size, wanted, nullptr, -1);
}

int DriverSerialPort::ReadCounting(void* buffer, int size, int wanted, uint16_t* counter, int timeoutMs) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return ReadLocked(buffer, size, wanted, counter, timeoutMs);
}

bool DriverSerialPort::Aborted() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return abort_ && abort_();
}

int DriverSerialPort::ReconnectDue() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // The gate decides from whether the device is open and the fixed 5 s period.
  return gate_.Test(device_.IsOpen(), reconnectPeriodS_);
}

// The gate is disarmed whatever the outcome, and OpenStored's 0 becomes kSerReconnectFailed.
int DriverSerialPort::Reopen() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (device_.IsOpen()) {
    gate_.Disarm();
    return kSerNoReconnectNeeded;
  }
  const int r = OpenStored();
  gate_.Disarm();
  return r == 1 ? 1 : kSerReconnectFailed;
}

std::string DriverSerialPort::SettingsText() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // The stop code is printed as stored, so both 0 and 1 mean one stop bit.
  return StrFormat("%d,%d,%s,%d", baudRate_, dataBits_, ParityNameFromCode(parity_), stopCode_);
}

bool DriverSerialPort::CurrentLineSettings(qmx::serial::LineSettings* settings) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // A memory line does not count here; only an open device answers.
  return device_.IsOpen() && device_.Query(settings) == 0;
}

const char* DriverSerialPort::Description(int code) { return DescribeCode(kDescriptions, code); }

void DriverSerialPort::ErrorText(int code, std::string& text) {
  if (code == kSerCannotOpen) {
    text = "Cannot open port.";
    return;
  }
  text = TransportCodeText("Serial Error.", code, Description(code));
}

}  // namespace tessivar
