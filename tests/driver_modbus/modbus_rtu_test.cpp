// The Modbus RTU master over socat pty pairs against a raw peer that answers
// with crafted frames (bad CRC, exception, truncation, other unit or
// function), and lines with and without line time that bring more than the
// reply (echoes, copies, lost and late replies) from the raw peer, pymodbus
// and a libmodbus slave; its comparison with a libmodbus master is in
// libmodbus_test.cpp.
#include "driver/modbus/modbus_serial.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/serial/serial_device.h"
#include "tests/driver_modbus/peers.h"
#include "tests/support/test_support.h"
#include "tools/simulator/testing/simulator_process.h"

namespace tessivar {
namespace {

using qmx::test::Bytes;
using qmx::test::ComLine;
using qmx::test::ManualTicks;
using qmx::test::PeerAction;
using qmx::test::PtyLineSetting;
using qmx::test::RawRtuPeer;
using qmx::test::RecordingOwner;
using qmx::test::RtuFrame;

using qmx::test::Word;

constexpr int kCom = 7;

class RtuLine : public ::testing::Test {
protected:
  void SetUp() override {
    line_ = std::make_unique<ComLine>(kCom);
    if (!line_->Start()) GTEST_SKIP() << "socat could not make a pty pair";
  }
  void TearDown() override {
    master_.DeleteConnection();
    line_.reset();
  }

  std::unique_ptr<ComLine> line_;
  ModbusSerial master_;
};

// ---- crafted frames ----

// A correct answer to the requests of these tests.
Bytes NormalReply(const Bytes& request) {
  const uint8_t unit = request[0];
  const uint8_t function = request[1];
  const uint16_t quantity = static_cast<uint16_t>(request[4] << 8 | request[5]);
  if (function >= 1 && function <= 4) {
    const int count = function <= 2 ? (quantity + 7) / 8 : 2 * quantity;
    Bytes body = {unit, function, static_cast<uint8_t>(count)};
    for (int i = 0; i < count; ++i) body.push_back(static_cast<uint8_t>(0x10 + i));
    return RtuFrame(body);
  }
  if (function == 15 || function == 16) return RtuFrame(Bytes(request.begin(), request.begin() + 6));
  return request;  // 5, 6, 8: the request is its own answer
}

std::vector<PeerAction> Normal(const Bytes& request) { return {{0, NormalReply(request)}}; }

class RtuRaw : public RtuLine {
protected:
  void SetUp() override {
    RtuLine::SetUp();
    if (IsSkipped()) return;
    peer_ = std::make_unique<RawRtuPeer>(line_->PeerPath(), Normal);
    ASSERT_TRUE(peer_->Start());
    master_.SetOwner(&owner_);
    master_.SetTickSource(ticks_.Source());
    ASSERT_EQ(master_.OpenConnection(PtyLineSetting(kCom, 150), 0, 0), 1);
  }
  void TearDown() override {
    peer_.reset();
    RtuLine::TearDown();
  }

  std::unique_ptr<RawRtuPeer> peer_;
  RecordingOwner owner_;
  ManualTicks ticks_;
};

TEST_F(RtuRaw, FramesEndInTheirCrcLowByteFirst) {
  uint8_t dst[4];
  ASSERT_EQ(master_.ReadRegisters(1, 3, 0, 2, dst, 4), 1);
  EXPECT_EQ(Bytes(dst, dst + 4), (Bytes{0x10, 0x11, 0x12, 0x13}));
  ASSERT_EQ(master_.WriteRegisters(1, 16, 0x2811, 1, Bytes{0x12, 0x34}.data(), 2), 1);
  ASSERT_EQ(master_.Request(1, 8, 0, 0, kRequestSingleWrite, dst, 4, Bytes{1, 2, 3, 4}.data(), 4), 1);
  const auto requests = peer_->Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0], (Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x02, 0xC4, 0x0B}));
  EXPECT_EQ(requests[1], RtuFrame({0x01, 0x10, 0x28, 0x11, 0x00, 0x01, 0x02, 0x12, 0x34}));
  EXPECT_EQ(requests[2], RtuFrame({0x01, 0x08, 0x00, 0x00, 1, 2, 3, 4}));
}

TEST_F(RtuRaw, TheProbeOfTheSerialScan) {
  peer_->SetHandler([](const Bytes& request) {
    // Only nodes 2 and 5 answer, with their model code.
    if (request[0] != 2 && request[0] != 5) return std::vector<PeerAction>{};
    return std::vector<PeerAction>{{0, RtuFrame({request[0], 4, 2, 0x80, static_cast<uint8_t>(0x40 + request[0])})}};
  });
  ScanHits hits;
  int counter = 0;
  std::vector<int> results;
  for (int unit = 1; unit <= 5; ++unit) results.push_back(master_.ScanDevice(unit, hits, counter, 0));
  EXPECT_EQ(results, (std::vector<int>{kSerReadTimeout, 1, kSerReadTimeout, kSerReadTimeout, 1}));
  EXPECT_EQ(counter, 2);
  ASSERT_EQ(hits.serial.size(), 2u);
  EXPECT_EQ(hits.serial[1].portText, "7");
  EXPECT_EQ(hits.serial[1].unitText, "5");
  EXPECT_EQ(hits.serial[1].settingsText, "19200,8,NOPARITY,0");
  EXPECT_EQ(hits.serial[1].value[0], 0x80);
  EXPECT_EQ(hits.serial[1].value[1], 0x45);
  EXPECT_EQ(hits.serial[0].unitText, "2");
  EXPECT_EQ(peer_->Requests()[4], RtuFrame({0x05, 0x04, 0x10, 0x02, 0x00, 0x01}));
  EXPECT_TRUE(hits.discovery.empty());
}

struct RtuFault {
  const char* name;
  std::function<std::vector<PeerAction>(const Bytes&)> reply;
  // 0 read, 1 write (16), 2 echo, 3 generic read, 4 probe, 5 single
  // register write (6), 6 single coil write (5), 7 coils write (15)
  int request;
  int code;
  // The developer's line the fault gives (after the master's name).
  const char* line = nullptr;
};

void PrintTo(const RtuFault& fault, std::ostream* os) { *os << fault.name; }

std::vector<PeerAction> Send(Bytes bytes) { return {{0, std::move(bytes)}}; }

Bytes BadCrc(Bytes frame) {
  frame.back() ^= 0x5A;
  return frame;
}

Bytes Exception(const Bytes& request, uint8_t code) {
  return RtuFrame({request[0], static_cast<uint8_t>(request[1] | 0x80), code});
}

Bytes Cut(Bytes frame, size_t keep) {
  frame.resize(keep);
  return frame;
}

// The reply of a write that echoes its request with byte `at` (unit first)
// set to `value`.
std::vector<PeerAction> EchoWith(const Bytes& request, size_t at, uint8_t value) {
  Bytes body(request.begin(), request.begin() + 6);
  body[at] = value;
  return Send(RtuFrame(body));
}

const RtuFault kRtuFaults[] = {
    {"bad crc on a read", [](const Bytes& r) { return Send(BadCrc(NormalReply(r))); }, 0, -8013},
    {"bad crc on a write", [](const Bytes& r) { return Send(BadCrc(NormalReply(r))); }, 1, -8013},
    {"bad crc on the echo", [](const Bytes& r) { return Send(BadCrc(NormalReply(r))); }, 2, -8013},
    {"bad crc on a generic read", [](const Bytes& r) { return Send(BadCrc(NormalReply(r))); }, 3, -8013},
    {"bad crc on the probe", [](const Bytes& r) { return Send(BadCrc(NormalReply(r))); }, 4, -8013},
    {"bad crc on an exception", [](const Bytes& r) { return Send(BadCrc(Exception(r, 2))); }, 0, -8013},
    {"exception on a read", [](const Bytes& r) { return Send(Exception(r, 2)); }, 0, -8002},
    {"exception on a write", [](const Bytes& r) { return Send(Exception(r, 3)); }, 1, -8003},
    {"exception on the echo", [](const Bytes& r) { return Send(Exception(r, 1)); }, 2, -8001},
    {"exception on a generic read", [](const Bytes& r) { return Send(Exception(r, 6)); }, 3, -8006},
    {"exception on the probe", [](const Bytes& r) { return Send(Exception(r, 4)); }, 4, -8004},
    // Codes without a text of their own must not borrow another code's.
    {"exception 7 on a read", [](const Bytes& r) { return Send(Exception(r, 7)); }, 0, kMbOtherException},
    {"exception 9 on a write", [](const Bytes& r) { return Send(Exception(r, 9)); }, 1, kMbOtherException},
    {"exception 0 on a generic read", [](const Bytes& r) { return Send(Exception(r, 0)); }, 3, kMbOtherException},
    {"read cut short", [](const Bytes& r) { return Send(Cut(NormalReply(r), 6)); }, 0, -8014},
    {"read cut after one byte", [](const Bytes& r) { return Send(Cut(NormalReply(r), 1)); }, 0, -8014},
    {"write cut short", [](const Bytes& r) { return Send(Cut(NormalReply(r), 5)); }, 1, -8014},
    {"generic read cut short", [](const Bytes& r) { return Send(Cut(NormalReply(r), 7)); }, 3, -8014},
    {"exception cut short", [](const Bytes& r) { return Send(Cut(Exception(r, 2), 3)); }, 0, -8014},
    {"byte count disagrees", [](const Bytes&) { return Send(RtuFrame({1, 3, 2, 0x10, 0x11, 0x12, 0x13})); }, 0,
     -8014},
    // Framed by its own byte count: whole and sound, but not what was asked.
    {"longer than asked", [](const Bytes&) { return Send(RtuFrame({1, 3, 6, 1, 2, 3, 4, 5, 6})); }, 0, -8014},
    {"other unit", [](const Bytes& r) {
       Bytes body = Cut(NormalReply(r), NormalReply(r).size() - 2);
       body[0] = 9;
       return Send(RtuFrame(body));
     }, 0, -8007},
    {"other function", [](const Bytes& r) {
       Bytes body = Cut(NormalReply(r), NormalReply(r).size() - 2);
       body[1] = 4;
       return Send(RtuFrame(body));
     }, 0, -8009},
    {"other function on a write", [](const Bytes& r) {
       return Send(RtuFrame({r[0], 6, r[2], r[3], r[4], r[5]}));
     }, 1, -8009},
    {"silence", [](const Bytes&) { return std::vector<PeerAction>{}; }, 0, kSerReadTimeout},
    {"silence on the echo", [](const Bytes&) { return std::vector<PeerAction>{}; }, 2, kSerReadTimeout},
    // A write is not done when its reply echoes other bytes than were sent.
    {"single register write echoes another value", [](const Bytes& r) { return EchoWith(r, 5, 0x99); }, 5,
     kMbWriteMismatch,
     "[Error] Write reply does not match the request. Sent: 0010 1234. Received: 0010 1299. "
     "Func: ModbusSerial::TxRequest"},
    {"single coil write echoes another address", [](const Bytes& r) { return EchoWith(r, 3, 0x21); }, 6,
     kMbWriteMismatch,
     "[Error] Write reply does not match the request. Sent: 0020 FF00. Received: 0021 FF00. "
     "Func: ModbusSerial::TxRequest"},
    {"register write echoes another quantity", [](const Bytes& r) { return EchoWith(r, 5, 3); }, 1,
     kMbWriteMismatch,
     "[Error] Write reply does not match the request. Sent: 0000 0002. Received: 0000 0003. "
     "Func: ModbusSerial::TxCheckResult"},
    {"coils write echoes another address", [](const Bytes& r) { return EchoWith(r, 2, 0x01); }, 7,
     kMbWriteMismatch,
     "[Error] Write reply does not match the request. Sent: 0030 000A. Received: 0130 000A. "
     "Func: ModbusSerial::TxCheckResult"},
};

class RtuFaults : public RtuRaw, public ::testing::WithParamInterface<RtuFault> {};

int Send(ModbusSerial& master, int request) {
  uint8_t dst[16] = {};
  ScanHits hits;
  int counter = 0;
  switch (request) {
    case 0:
      return master.ReadRegisters(1, 3, 0, 2, dst, 4);
    case 1:
      return master.WriteRegisters(1, 16, 0, 2, Bytes{1, 2, 3, 4}.data(), 4);
    case 2:
      return master.DiagEcho(1);
    case 3:
      return master.Request(1, 4, 0, 2, kRequestRead, dst, 4, nullptr, 0);
    case 4:
      return master.ScanDevice(1, hits, counter, 0);
    case 5:
      return master.Request(1, 6, 0x0010, 0, kRequestSingleWrite, dst, 2, Bytes{0x12, 0x34}.data(), 2);
    case 6:
      return master.Request(1, 5, 0x0020, 0, kRequestSingleWrite, dst, 2, Bytes{0xFF, 0x00}.data(), 2);
    default:
      return master.WriteRegisters(1, 15, 0x0030, 10, Bytes{0xFF, 0x03}.data(), 2);
  }
}

// The lines of refused write replies.
std::vector<std::pair<int, std::string>> MismatchLines(RecordingOwner& owner) {
  return owner.LinesWith("Write reply does not match");
}

TEST_P(RtuFaults, GivesItsCodeAndTheNextRequestWorks) {
  const RtuFault& fault = GetParam();
  peer_->SetHandler(fault.reply);
  EXPECT_EQ(Send(master_, fault.request), fault.code);
  EXPECT_EQ(master_.IsConnected(), 1);
  peer_->SetHandler(Normal);
  EXPECT_EQ(Send(master_, fault.request), 1);
  EXPECT_EQ(Send(master_, 0), 1);
  // Only the refused write has its line; the matching one after it none.
  std::vector<std::pair<int, std::string>> expected;
  if (fault.line) expected.emplace_back(4, std::string(" [ModbusSerial] ") + fault.line);
  EXPECT_EQ(MismatchLines(owner_), expected);
}

INSTANTIATE_TEST_SUITE_P(Frames, RtuFaults, ::testing::ValuesIn(kRtuFaults), qmx::test::CaseName());

TEST_F(RtuRaw, AnUndefinedExceptionIsNamedInItsText) {
  peer_->SetHandler([](const Bytes& r) { return Send(Exception(r, 11)); });
  EXPECT_EQ(Send(master_, 0), kMbOtherException);
  EXPECT_EQ(master_.ErrorText(kMbOtherException), "[Modbus] Network adapter answered with exception 11.");
  EXPECT_EQ(master_.ErrorText(-8002), "[Modbus] Illegal data address. Check if data address or quantity is valid.");
}

TEST_F(RtuRaw, AReplyThatComesAfterTheTimeOutIsNotTakenForTheNextOne) {
  // The first request is answered 100 ms after the master gave up (time-out
  // 150 ms), while the master is already asking again.
  std::atomic<int> calls{0};
  peer_->SetHandler([&calls](const Bytes& r) {
    const bool first = calls++ == 0;
    return std::vector<PeerAction>{
        {first ? 250 : 0, RtuFrame({r[0], 3, 2, static_cast<uint8_t>(first ? 0xAA : 0xBB), 0x01})}};
  });
  uint8_t dst[2] = {};
  EXPECT_EQ(master_.ReadRegisters(1, 3, 0, 1, dst, 2), kSerReadTimeout);
  ASSERT_EQ(master_.ReadRegisters(1, 3, 0, 1, dst, 2), 1);
  EXPECT_EQ(dst[0], 0xBB) << "the late answer to the first request was read as the second's";
}

// ---- what the line shows decides what the reply is ----

// The station every peer of these cases plays (the pymodbus peer's map):
// three registers of different values, two that both hold 0, the output
// register and its coils; and a register whose read, at unit 4, is echoed
// in bytes whose first seven have the shape and CRC of its reply.
struct Register {
  uint16_t address;
  uint16_t value;
};
constexpr Register kDifferent[] = {{0x2011, 0x1111}, {0x2031, 0x2222}, {0x2051, 0x3333}};
constexpr Register kEqual[] = {{0x1115, 0}, {0x1119, 0}};
constexpr Register kEchoShaped = {688, 0x1A6B};
constexpr uint8_t kEchoShapedUnit = 4;
constexpr uint16_t kOutputRegister = 2048;
constexpr uint16_t kFirstCoil = 4096;

uint16_t RegisterAt(uint16_t address) {
  for (const Register& r : kDifferent)
    if (r.address == address) return r.value;
  return address == kEchoShaped.address ? kEchoShaped.value : 0;
}

// A device's answer: a read of one register, or the request itself.
Bytes StationReply(const Bytes& r) {
  if (r[1] != 3 && r[1] != 4) return r;
  const uint16_t value = RegisterAt(static_cast<uint16_t>(r[2] << 8 | r[3]));
  return RtuFrame({r[0], r[1], 2, static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
}

// The read the master sends first on a port whose echo it does not know.
bool IsEchoProbe(const Bytes& r) { return r[1] == 4 && r[2] == 0x10 && r[3] == 0x02; }

enum class PeerKind { kRaw, kPymodbus, kLibmodbus };
enum class Ops {
  kDifferent,      // reads of the three different registers in turn
  kEqual,          // reads of the two equal registers in turn
  kSame,           // reads of one register
  kEchoShaped,     // reads of the register whose echo looks like its reply
  kMixed,          // reads, single writes of a register and a coil
  kWrites,         // single writes of a coil and a register in turn
  kEveryFunction,  // functions 3, 5, 6 and 8 in turn
  kSlowAndMissing, // reads of unit 1, which answers after the time-out, and of unit 2, which is not there
};

// What a 2-wire line brings back of each request.
enum class Echo { kNone, kWhole, kCutLast, kGarbledLast, kNoFirst, kFirst4, kLast2, kFlipped };

Bytes EchoBytes(Echo echo, const Bytes& r) {
  Bytes b = r;
  switch (echo) {
    case Echo::kCutLast: b.pop_back(); break;
    case Echo::kGarbledLast: b.back() ^= 0x55; break;
    case Echo::kNoFirst: b.erase(b.begin()); break;
    case Echo::kFirst4: b.resize(4); break;
    case Echo::kLast2: b.erase(b.begin(), b.end() - 2); break;
    case Echo::kFlipped: b[3] ^= 0x10; break;
    default: break;
  }
  return b;
}

// How long answered operations may take: a frame held waits out the read
// time-out, anything else takes the wire and the machine's hops. "Waits" is
// judged against the whole time-out: a peer slowed by a busy machine can
// take a good part of it without anything having been held.
enum class Pace {
  kAny,
  kQuickOnceLearnt,  // none waits, but for the first kLearningOps answered
  kQuick,            // none waits (the failed too)
  kOneTimeOut,       // none but the first two waits longer than about one time-out
};
constexpr int kLearningOps = 3;

struct LineRow {
  const char* name;
  PeerKind peer;
  int baud;
  bool lineTime;
  qmx::test::RtuLineModel model = {};  // raw peer: the line beyond 8N1
  int turnaroundMs = 0;                // the device answers this long after the request
  int repeatMs[2] = {};                // copies of each reply this long after it
  int loseEvery = 0;                   // every n-th reply lost, copies included (0: none)
  Echo echo = Echo::kNone;             // what the line brings back of each request
  int silentAfter = -1;  // the device answers this many operations, then none (-1: all)
  int lateMs = 0;        // the first reply comes this late (past the time-out: not answered)
  int strayByte = -1;    // a byte at the line's turnaround, the reply strayMs behind it
  int strayMs = 0;
  int behindFrom = -1;   // from this operation on, the device first sends its last reply again
  bool damaged = false;  // every reply's CRC is damaged: -8013
  bool reopen = false;   // the port is opened again before each operation (the stopped road)
  Ops ops = Ops::kDifferent;
  int count = 0;
  int timeoutMs = 300;
  // What cannot be told apart (declared): answered operations may fail with
  // the time-out code; this operation may take another request's answer;
  // this one may fail.
  bool alikeMayFail = false;
  int takesCopyAt = -1;
  int mayFailAt = -1;
  Pace pace = Pace::kAny;
};

void PrintTo(const LineRow& row, std::ostream* os) { *os << row.name; }

using Model = qmx::test::RtuLineModel;
// 8N2 master, a device that sends one stop bit and answers at once, UARTs
// that have a character at its stop bit's middle: replies as early as a real
// line brings them.
constexpr Model kFastDevice = {.masterStopBits = 2, .atStopSample = true};
constexpr Model kUsb = {.atStopSample = true, .usbTickMs = 16};

// The reads of lines without line time and the echo without a device run
// at 1200 baud: a busy machine delays a pty peer by milliseconds, and the
// master tells such peers by their time against the wire's. The writes
// without line time run at 115200, where a reply cannot be told from an
// echo by its time at all.
const LineRow kLineRows[] = {
    {.name = "repeater at 9600", .peer = PeerKind::kRaw, .baud = 9600, .lineTime = true, .repeatMs = {10, 30},
     .loseEvery = 5, .count = 30, .timeoutMs = 150},
    {.name = "repeater at 115200", .peer = PeerKind::kRaw, .baud = 115200, .lineTime = true, .repeatMs = {10, 30},
     .loseEvery = 5, .count = 30, .timeoutMs = 150},
    {.name = "repeater pymodbus", .peer = PeerKind::kPymodbus, .baud = 9600, .lineTime = true,
     .repeatMs = {10, 30}, .loseEvery = 5, .count = 30, .timeoutMs = 150},
    {.name = "repeater fast device 8N2 at 1200", .peer = PeerKind::kRaw, .baud = 1200, .lineTime = true,
     .model = kFastDevice, .repeatMs = {10, 30}, .loseEvery = 5, .count = 15, .timeoutMs = 400},
    {.name = "repeater fast device 8N2 at 9600", .peer = PeerKind::kRaw, .baud = 9600, .lineTime = true,
     .model = kFastDevice, .repeatMs = {10, 30}, .loseEvery = 5, .count = 30, .timeoutMs = 150},
    {.name = "repeater fast device 8N2 at 115200", .peer = PeerKind::kRaw, .baud = 115200, .lineTime = true,
     .model = kFastDevice, .repeatMs = {10, 30}, .loseEvery = 5, .count = 30, .timeoutMs = 150},
    {.name = "repeater through usb", .peer = PeerKind::kRaw, .baud = 19200, .lineTime = true, .model = kUsb,
     .repeatMs = {10, 30}, .loseEvery = 5, .count = 30, .timeoutMs = 200},
    // A device slower than any short wait for the reply behind a copy.
    {.name = "repeater slow device", .peer = PeerKind::kRaw, .baud = 9600, .lineTime = true, .turnaroundMs = 40,
     .repeatMs = {10, 30}, .count = 12, .timeoutMs = 300},
    // Declared: behind a repeater, a reply equal to a recent reply of
    // another request is a copy; on a fresh port, one copy of another
    // request's reply with nothing behind it is the reply.
    {.name = "equal registers behind a repeater", .peer = PeerKind::kRaw, .baud = 9600, .lineTime = true,
     .repeatMs = {10, 30}, .ops = Ops::kEqual, .count = 12, .alikeMayFail = true},
    {.name = "one copy and a lost reply on a fresh port", .peer = PeerKind::kRaw, .baud = 9600, .lineTime = true,
     .repeatMs = {10}, .loseEvery = 2, .count = 2, .takesCopyAt = 1},
    {.name = "equal registers no line time", .peer = PeerKind::kRaw, .baud = 1200, .lineTime = false,
     .ops = Ops::kEqual, .count = 20, .timeoutMs = 1000, .pace = Pace::kQuickOnceLearnt},
    {.name = "equal registers libmodbus", .peer = PeerKind::kLibmodbus, .baud = 1200, .lineTime = false,
     .ops = Ops::kEqual, .count = 20, .timeoutMs = 1000, .pace = Pace::kQuickOnceLearnt},
    {.name = "equal registers pymodbus", .peer = PeerKind::kPymodbus, .baud = 1200, .lineTime = false,
     .ops = Ops::kEqual, .count = 20, .timeoutMs = 1000, .pace = Pace::kQuickOnceLearnt},
    // A reply past its time-out, then replies that are all alike.
    {.name = "late reply then equal registers pymodbus", .peer = PeerKind::kPymodbus, .baud = 19200,
     .lineTime = false, .lateMs = 400, .ops = Ops::kEqual, .count = 12, .timeoutMs = 300, .pace = Pace::kQuickOnceLearnt},
    // A peer without line time whose first reply is slow, the others quick.
    {.name = "slow first reply no line time", .peer = PeerKind::kRaw, .baud = 1200, .lineTime = false,
     .lateMs = 200, .ops = Ops::kSame, .count = 8, .timeoutMs = 600, .pace = Pace::kQuickOnceLearnt},
    {.name = "line time", .peer = PeerKind::kRaw, .baud = 19200, .lineTime = true, .ops = Ops::kMixed,
     .count = 24, .pace = Pace::kQuick},
    {.name = "line time pymodbus", .peer = PeerKind::kPymodbus, .baud = 19200, .lineTime = true, .ops = Ops::kMixed,
     .count = 24, .pace = Pace::kQuick},
    {.name = "echo answering", .peer = PeerKind::kRaw, .baud = 19200, .lineTime = true, .echo = Echo::kWhole,
     .ops = Ops::kEveryFunction, .count = 16},
    {.name = "echo answering pymodbus", .peer = PeerKind::kPymodbus, .baud = 19200, .lineTime = true, .echo = Echo::kWhole,
     .ops = Ops::kEveryFunction, .count = 16},
    {.name = "echo then silent", .peer = PeerKind::kRaw, .baud = 19200, .lineTime = true, .echo = Echo::kWhole,
     .silentAfter = 10, .ops = Ops::kEveryFunction, .count = 18, .timeoutMs = 150},
    {.name = "echo then silent pymodbus", .peer = PeerKind::kPymodbus, .baud = 19200, .lineTime = true,
     .echo = Echo::kWhole, .silentAfter = 10, .ops = Ops::kEveryFunction, .count = 18, .timeoutMs = 150},
    // Writes first: the port learns its echo from the read before them.
    {.name = "echo then silent writes through usb", .peer = PeerKind::kRaw, .baud = 115200, .lineTime = true,
     .model = kUsb, .echo = Echo::kWhole, .silentAfter = 6, .ops = Ops::kWrites, .count = 18, .timeoutMs = 150},
    {.name = "echo and no device", .peer = PeerKind::kRaw, .baud = 1200, .lineTime = true, .echo = Echo::kWhole,
     .silentAfter = 0, .ops = Ops::kEveryFunction, .count = 4, .timeoutMs = 150},
    {.name = "echo and no device writes", .peer = PeerKind::kRaw, .baud = 19200, .lineTime = true, .echo = Echo::kWhole,
     .silentAfter = 0, .ops = Ops::kWrites, .count = 4, .timeoutMs = 150},
    {.name = "echo looks like the reply", .peer = PeerKind::kRaw, .baud = 19200, .lineTime = true, .echo = Echo::kWhole,
     .ops = Ops::kEchoShaped, .count = 6},
    {.name = "writes no line time", .peer = PeerKind::kRaw, .baud = 115200, .lineTime = false, .ops = Ops::kWrites,
     .count = 10, .timeoutMs = 1000, .pace = Pace::kQuickOnceLearnt},
    {.name = "writes libmodbus", .peer = PeerKind::kLibmodbus, .baud = 1200, .lineTime = false, .ops = Ops::kWrites,
     .count = 10, .timeoutMs = 1000, .pace = Pace::kQuickOnceLearnt},
    {.name = "writes pymodbus", .peer = PeerKind::kPymodbus, .baud = 115200, .lineTime = false, .ops = Ops::kWrites,
     .count = 10, .timeoutMs = 1000, .pace = Pace::kQuickOnceLearnt},
    // The first read after a late reply cannot be told apart by time on a
    // line without line time: it may fail, never take the late reply. The
    // late reply comes well behind the next request (its wait ends 670 ms
    // after the first request at 1200 baud), so a pty pair that hands the
    // request over late on a loaded machine does not put it first.
    {.name = "late reply no line time", .peer = PeerKind::kRaw, .baud = 1200, .lineTime = false, .lateMs = 800,
     .count = 3, .mayFailAt = 1},
    {.name = "late reply pymodbus", .peer = PeerKind::kPymodbus, .baud = 1200, .lineTime = false, .lateMs = 700,
     .count = 3, .mayFailAt = 1},
    // An echo cut or garbled at its end whose first seven bytes have a
    // reply's shape and CRC, with a device and without one.
    {.name = "cut echo looks like the reply", .peer = PeerKind::kRaw, .baud = 19200, .lineTime = true,
     .echo = Echo::kCutLast, .ops = Ops::kEchoShaped, .count = 4},
    {.name = "garbled echo looks like the reply", .peer = PeerKind::kRaw, .baud = 19200, .lineTime = true,
     .echo = Echo::kGarbledLast, .ops = Ops::kEchoShaped, .count = 4},
    {.name = "cut echo and no device", .peer = PeerKind::kRaw, .baud = 19200, .lineTime = true,
     .echo = Echo::kCutLast, .silentAfter = 0, .ops = Ops::kEchoShaped, .count = 3, .timeoutMs = 150},
    // A full-duplex device one reply behind: the last reply again, at once,
    // then this request's after 15 ms.
    {.name = "device one reply behind at 300", .peer = PeerKind::kRaw, .baud = 300, .lineTime = true,
     .turnaroundMs = 15, .behindFrom = 3, .count = 7, .timeoutMs = 1500},
    {.name = "device one reply behind at 1200", .peer = PeerKind::kRaw, .baud = 1200, .lineTime = true,
     .turnaroundMs = 15, .behindFrom = 3, .count = 10, .timeoutMs = 600},
    {.name = "device one reply behind at 9600", .peer = PeerKind::kRaw, .baud = 9600, .lineTime = true,
     .turnaroundMs = 15, .behindFrom = 3, .count = 12, .timeoutMs = 300},
    {.name = "stopped road behind a repeater", .peer = PeerKind::kRaw, .baud = 9600, .lineTime = true,
     .turnaroundMs = 30, .repeatMs = {30}, .reopen = true, .count = 15, .timeoutMs = 200},
    // Equal values behind a device that answers twice: answered, and at
    // once once the line has shown one copy a reply.
    {.name = "equal registers device answers twice", .peer = PeerKind::kRaw, .baud = 9600, .lineTime = true,
     .repeatMs = {10}, .ops = Ops::kEqual, .count = 20, .pace = Pace::kQuickOnceLearnt},
    {.name = "equal registers answered twice pymodbus", .peer = PeerKind::kPymodbus, .baud = 9600,
     .lineTime = true, .repeatMs = {10}, .ops = Ops::kEqual, .count = 20, .pace = Pace::kQuickOnceLearnt},
    // A stray byte where an RS-485 line without bias turns around, and
    // echoes that lost or changed bytes: every reply found. Every operation
    // is answered, so a long time-out costs nothing and lets a pty pair
    // that stalls on a loaded machine still bring the reply in time.
    {.name = "stray 00 at the turnaround", .peer = PeerKind::kRaw, .baud = 9600, .lineTime = true,
     .strayByte = 0x00, .strayMs = 0, .count = 6, .timeoutMs = 1000, .pace = Pace::kQuick},
    {.name = "stray FF 10 ms before the reply", .peer = PeerKind::kRaw, .baud = 9600, .lineTime = true,
     .strayByte = 0xFF, .strayMs = 10, .count = 6, .timeoutMs = 1000, .pace = Pace::kQuick},
    {.name = "stray 00 100 ms before the reply", .peer = PeerKind::kRaw, .baud = 9600, .lineTime = true,
     .strayByte = 0x00, .strayMs = 100, .count = 6, .timeoutMs = 1000},
    {.name = "echo without its first byte", .peer = PeerKind::kRaw, .baud = 9600, .lineTime = true,
     .echo = Echo::kNoFirst, .count = 6, .timeoutMs = 1000},
    {.name = "echo of 4 bytes", .peer = PeerKind::kRaw, .baud = 9600, .lineTime = true, .echo = Echo::kFirst4,
     .count = 6, .timeoutMs = 1000},
    {.name = "echo of its last 2 bytes", .peer = PeerKind::kRaw, .baud = 9600, .lineTime = true,
     .echo = Echo::kLast2, .count = 6, .timeoutMs = 1000},
    {.name = "echo with a byte flipped", .peer = PeerKind::kRaw, .baud = 9600, .lineTime = true,
     .echo = Echo::kFlipped, .count = 6, .timeoutMs = 1000},
    // What failures cost: a damaged reply fails when the line falls quiet
    // behind it; a unit that is not there costs one time-out a request; a
    // slow unit's late replies are dropped as its own when another unit is
    // asked.
    {.name = "damaged replies", .peer = PeerKind::kRaw, .baud = 9600, .lineTime = true, .damaged = true,
     .count = 6, .timeoutMs = 500, .pace = Pace::kQuick},
    {.name = "silent unit", .peer = PeerKind::kRaw, .baud = 9600, .lineTime = true, .silentAfter = 0, .count = 5,
     .timeoutMs = 300, .pace = Pace::kOneTimeOut},
    {.name = "missing unit after a slow unit", .peer = PeerKind::kRaw, .baud = 9600, .lineTime = true,
     .lateMs = 400, .ops = Ops::kSlowAndMissing, .count = 8, .timeoutMs = 300},
};

struct Op {
  uint8_t function;
  uint16_t address;
  uint16_t value;  // read, or written and echoed
  uint8_t unit = 1;
};

std::vector<Op> OpsOf(Ops kind, int count) {
  std::vector<Op> ops;
  for (int i = 0; i < count; ++i) {
    const auto n = static_cast<size_t>(i);
    const Register& d = kDifferent[n % 3];
    const Op read = {3, d.address, d.value};
    const Op coil = {5, kFirstCoil, static_cast<uint16_t>(i % 4 < 2 ? 0xFF00 : 0)};
    const Op reg = {6, kOutputRegister, static_cast<uint16_t>(0x0100 + i)};
    switch (kind) {
      case Ops::kDifferent: ops.push_back(read); break;
      case Ops::kEqual: ops.push_back({3, kEqual[n % 2].address, 0}); break;
      case Ops::kSame: ops.push_back({3, kDifferent[0].address, kDifferent[0].value}); break;
      case Ops::kEchoShaped: ops.push_back({3, kEchoShaped.address, kEchoShaped.value, kEchoShapedUnit}); break;
      case Ops::kMixed: ops.push_back(i % 3 == 0 ? read : i % 3 == 1 ? reg : coil); break;
      case Ops::kWrites: ops.push_back(i % 2 ? reg : coil); break;
      case Ops::kEveryFunction:
        ops.push_back(i % 4 == 0 ? read : i % 4 == 1 ? coil : i % 4 == 2 ? reg : Op{8, 0, 0xABCD});
        break;
      case Ops::kSlowAndMissing: ops.push_back({3, d.address, d.value, static_cast<uint8_t>(1 + i % 2)}); break;
    }
  }
  return ops;
}

// The requests an operation list puts on the wire: one each, and one read
// before the first single write or diagnostic when no read came before it.
size_t FramesOf(const std::vector<Op>& ops) {
  for (const Op& op : ops) {
    if (op.function == 3) return ops.size();
    if (op.function == 5 || op.function == 6 || op.function == 8) return ops.size() + 1;
  }
  return ops.size();
}

// Runs one operation: its result, and whether what came back is its own.
int RunOp(ModbusSerial& master, const Op& op, bool* own) {
  uint8_t dst[2] = {};
  const Bytes data = {static_cast<uint8_t>(op.value >> 8), static_cast<uint8_t>(op.value)};
  int r = 0;
  if (op.function == 3) {
    r = master.ReadRegisters(op.unit, 3, op.address, 1, dst, 2);
  } else if (op.function == 8) {
    r = master.DiagEcho(op.unit);
    dst[0] = 0xAB, dst[1] = 0xCD;
  } else {
    r = master.Request(op.unit, op.function, op.address, 0, kRequestSingleWrite, dst, 2, data.data(), 2);
  }
  *own = Word(dst) == op.value;
  return r;
}

class RtuLineRows : public RtuLine, public ::testing::WithParamInterface<LineRow> {
protected:
  // Whether the device answers operation i (from 0) in time.
  static bool Answered(const LineRow& row, int i) {
    if (row.damaged || row.ops == Ops::kSlowAndMissing) return false;
    if (row.silentAfter >= 0 && i >= row.silentAfter) return false;
    if (row.loseEvery > 0 && (i + 1) % row.loseEvery == 0) return false;
    return !(row.lateMs > row.timeoutMs && i == 0);
  }
  bool StartPeer(const LineRow& row) {
    switch (row.peer) {
      case PeerKind::kRaw: {
        auto served = std::make_shared<int>(0);
        auto last = std::make_shared<Bytes>();
        raw_ = std::make_unique<RawRtuPeer>(
            line_->PeerPath(),
            [row, served, last](const Bytes& r) {
              const bool early = !row.lineTime;
              std::vector<PeerAction> actions;
              if (row.echo != Echo::kNone) actions.push_back({0, EchoBytes(row.echo, r), false, early, true});
              // The read before the first write is answered as any read,
              // outside the operations' count.
              const bool probe = IsEchoProbe(r);
              const int i = probe ? -1 : (*served)++;
              if (row.ops == Ops::kSlowAndMissing) {
                if (r[0] == 1) actions.push_back({row.lateMs, StationReply(r)});
                return actions;
              }
              const bool late = row.lateMs > 0 && i == 0;
              if (!probe && !Answered(row, i) && !late && !row.damaged) return actions;
              if (probe && row.silentAfter == 0) return actions;
              // Full duplex: the last reply again while the request comes in.
              if (row.behindFrom >= 0 && i >= row.behindFrom) actions.push_back({0, *last, false, true});
              int turnaround = late ? row.lateMs : row.turnaroundMs;
              if (row.strayByte >= 0) {
                actions.push_back({0, {static_cast<uint8_t>(row.strayByte)}});
                turnaround = row.strayMs;
              }
              Bytes reply = StationReply(r);
              if (row.damaged) reply.back() ^= 0x5A;
              *last = reply;
              actions.push_back({turnaround, reply, false, early});
              int at = 0;
              for (int copy : row.repeatMs) {
                if (copy == 0) continue;
                actions.push_back({copy - at, reply, false, early});
                at = copy;
              }
              return actions;
            },
            row.baud, row.model);
        return raw_->Start();
      }
      case PeerKind::kLibmodbus:
        slave_ = std::make_unique<qmx::test::LibmodbusRtuSlave>(line_->PeerPath(), 1, row.baud);
        if (!slave_->Start()) return false;
        slave_->WithMap([](modbus_mapping_t& map) {
          for (const Register& r : kDifferent) map.tab_registers[r.address] = r.value;
        });
        return true;
      case PeerKind::kPymodbus: {
        std::vector<std::string> args = {QMX_MODBUS_PEER, "--rtu", line_->PeerPath().string(), "--baud",
                                         std::to_string(row.baud)};
        if (!row.lineTime) args.push_back("--no-line-time");
        py_ = std::make_unique<qmx::sim::SimulatorProcess>("/usr/bin/python3", args);
        if (!py_->Start()) return false;
        std::vector<std::string> faults;
        for (int copy : row.repeatMs)
          if (copy > 0) faults.push_back("repeat=" + std::to_string(copy));
        if (row.loseEvery > 0) faults.push_back("lose=" + std::to_string(row.loseEvery));
        if (row.echo == Echo::kWhole) faults.push_back("echo");
        if (row.silentAfter == 0) faults.push_back("silence");
        if (row.lateMs > 0) faults.push_back("late=" + std::to_string(row.lateMs) + ",count=1");
        for (const std::string& f : faults)
          if (py_->Command("fault " + f).rfind("OK", 0) != 0) return false;
        return true;
      }
    }
    return false;
  }

  std::unique_ptr<RawRtuPeer> raw_;
  std::unique_ptr<qmx::test::LibmodbusRtuSlave> slave_;
  std::unique_ptr<qmx::sim::SimulatorProcess> py_;
};

TEST_P(RtuLineRows, EveryOperationGetsItsOwnAnswerOrFails) {
  const LineRow& row = GetParam();
  ASSERT_TRUE(StartPeer(row));
  RecordingOwner owner;
  master_.SetOwner(&owner);
  SerialCommSetting setting = PtyLineSetting(kCom, row.timeoutMs, row.baud);
  setting.stopBitsCode = row.model.masterStopBits == 2 ? 2 : 0;
  ASSERT_EQ(master_.OpenConnection(setting, 0, 0), 1);

  const std::vector<Op> ops = OpsOf(row.ops, row.count);
  size_t answered = 0;
  for (size_t i = 0; i < ops.size(); ++i) {
    if (py_ && row.silentAfter > 0 && static_cast<int>(i) == row.silentAfter) py_->Command("fault silence");
    if (row.reopen) {
      ASSERT_EQ(master_.OpenConnection(setting, 0, 0), 1);
    }
    const auto t0 = std::chrono::steady_clock::now();
    bool own = false;
    const int r = RunOp(master_, ops[i], &own);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (static_cast<int>(i) == row.takesCopyAt) {
      // Unless the copy came before the request and was drained.
      EXPECT_TRUE(r == kSerReadTimeout || (r == 1 && !own)) << "operation " << i << ": " << r;
      continue;
    }
    EXPECT_TRUE(r != 1 || own) << "operation " << i << " took the answer of another request";
    if (static_cast<int>(i) == row.mayFailAt && r == kSerReadTimeout) continue;
    if (!Answered(row, static_cast<int>(i))) {
      EXPECT_EQ(r, row.damaged ? static_cast<int>(kMbException) : static_cast<int>(kSerReadTimeout))
          << "operation " << i << " was not answered";
      if (row.pace == Pace::kQuick) {
        EXPECT_LT(ms, row.timeoutMs) << "operation " << i << " waited";
      }
      if (row.pace == Pace::kOneTimeOut && i >= 2) {
        EXPECT_LT(ms, 1.5 * row.timeoutMs) << "operation " << i;
      }
      continue;
    }
    if (row.alikeMayFail && r == kSerReadTimeout) continue;
    EXPECT_EQ(r, 1) << "operation " << i << ", function " << int{ops[i].function};
    const bool learning = row.pace == Pace::kQuickOnceLearnt && answered < kLearningOps;
    if ((row.pace == Pace::kQuick || row.pace == Pace::kQuickOnceLearnt) && !learning) {
      EXPECT_LT(ms, row.timeoutMs) << "operation " << i << " waited";
    }
    answered += r == 1;
  }
  if (raw_) {
    EXPECT_EQ(raw_->Requests().size(), FramesOf(ops)) << "one request frame an operation";
  }
  // Every frame dropped has its line on the communication level.
  for (const auto& [level, text] : owner.Lines()) {
    if (text.find("dropped.") != std::string::npos) {
      EXPECT_EQ(level, DRV_LOG_COMM) << text;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, RtuLineRows, ::testing::ValuesIn(kLineRows), qmx::test::CaseName());

TEST_F(RtuRaw, EachDroppedFrameIsNamedInItsLine) {
  // At 1200 baud: the echo; a copy of the last reply before the reply could
  // have come; another unit's frame, first before the reply could have
  // come, then in time to be one; then the reply.
  peer_.reset();
  auto previous = std::make_shared<Bytes>();
  peer_ = std::make_unique<RawRtuPeer>(
      line_->PeerPath(),
      [previous](const Bytes& r) {
        Bytes foreign = StationReply(r);
        foreign[0] = 9;
        std::vector<PeerAction> actions = {{0, {}, false, false, true}};
        if (!previous->empty()) actions.push_back({0, *previous, false, true});
        actions.push_back({0, RtuFrame(Bytes(foreign.begin(), foreign.end() - 2)), false, previous->empty()});
        actions.push_back({0, StationReply(r)});
        *previous = StationReply(r);
        return actions;
      },
      1200);
  ASSERT_TRUE(peer_->Start());
  ASSERT_EQ(master_.OpenConnection(PtyLineSetting(kCom, 1000, 1200), 0, 0), 1);
  uint8_t dst[2] = {};
  for (const Register& r : {kDifferent[0], kDifferent[1]}) {
    ASSERT_EQ(master_.ReadRegisters(1, 3, r.address, 1, dst, 2), 1);
    EXPECT_EQ(Word(dst), r.value);
  }
  // A frame kept in case nothing better comes gets its line when the reply
  // comes.
  const std::string func = "Func: ModbusSerial::TxGetRxData";
  const std::vector<std::pair<int, std::string>> lines = {
      {2, " [ModbusSerial] [Warning] Echo of the request, dropped. RxLen: 8. " + func},
      {2, " [ModbusSerial] [Warning] Frame before the reply could come, dropped. RxLen: 7. " + func},
      {2, " [ModbusSerial] [Warning] Copy of an earlier reply, dropped. RxLen: 7. " + func},
      {2, " [ModbusSerial] [Warning] Echo of the request, dropped. RxLen: 8. " + func},
      {2, " [ModbusSerial] [Warning] Frame that does not answer the request, dropped. RxLen: 7. " + func}};
  EXPECT_EQ(owner_.Lines(), lines);
  EXPECT_EQ(peer_->Requests().size(), 2u);
}

TEST_F(RtuRaw, AReopenedPortLearnsItsLineAfresh) {
  auto echoing = [](bool device) {
    return [device](const Bytes& r) {
      std::vector<PeerAction> actions = {{0, {}, false, false, true}};
      if (device) actions.push_back({0, StationReply(r)});
      return actions;
    };
  };
  const Bytes value = {0x12, 0x34};
  uint8_t dst[2] = {};
  peer_->SetHandler(echoing(true));
  ASSERT_EQ(master_.Request(1, 6, kOutputRegister, 0, kRequestSingleWrite, dst, 2, value.data(), 2), 1);
  EXPECT_EQ(master_.Port()->Line().echo(), tessivar::RtuLine::Echo::kEchoes);
  // A converter without echo behind the reopened port: writes and the
  // diagnostic are answered by their own bytes.
  peer_->SetHandler(Normal);
  ASSERT_EQ(master_.OpenConnection(PtyLineSetting(kCom, 150), 0, 0), 1);
  EXPECT_EQ(master_.DiagEcho(1), 1);
  EXPECT_EQ(master_.Request(1, 6, kOutputRegister, 0, kRequestSingleWrite, dst, 2, value.data(), 2), 1);
  EXPECT_EQ(master_.Port()->Line().echo(), tessivar::RtuLine::Echo::kNoEcho);
  // And an echoing one with no device behind it: nothing is done.
  peer_->SetHandler(echoing(false));
  ASSERT_EQ(master_.OpenConnection(PtyLineSetting(kCom, 150), 0, 0), 1);
  EXPECT_EQ(master_.Request(1, 5, kFirstCoil, 0, kRequestSingleWrite, dst, 2, Bytes{0xFF, 0}.data(), 2),
            kSerReadTimeout);
  EXPECT_EQ(master_.DiagEcho(1), kSerReadTimeout);
}

TEST_F(RtuRaw, TheSerialScanOverAnEchoingLine) {
  // The echoes of the probes of units 43 and 235 begin with seven bytes of
  // a reply's shape and CRC; both units are there.
  peer_->SetHandler([](const Bytes& r) {
    std::vector<PeerAction> actions = {{0, {}, false, false, true}};
    if (r[0] == 43 || r[0] == 235) actions.push_back({0, RtuFrame({r[0], 4, 2, 0x41, 0x05})});
    return actions;
  });
  ScanHits hits;
  int counter = 0;
  std::vector<int> results;
  for (int unit : {42, 43, 235}) results.push_back(master_.ScanDevice(unit, hits, counter, 0));
  EXPECT_EQ(results, (std::vector<int>{kSerReadTimeout, 1, 1}));
  ASSERT_EQ(hits.serial.size(), 2u);
  EXPECT_EQ(hits.serial[0].unitText, "43");
  EXPECT_EQ(hits.serial[1].unitText, "235");
  EXPECT_EQ(Word(hits.serial[1].value), 0x4105);
}

TEST_F(RtuRaw, AfterAnAbsenceTheLineIsEmptiedOfAnswersToEarlierRequests) {
  // Back, a device answers the diagnostics written while it was away, one
  // after another for longer than a read time-out (150 ms).
  peer_->SetHandler([](const Bytes& r) {
    std::vector<PeerAction> actions = Normal(r);
    if (r[1] == 8) {
      for (int i = 0; i < 20; ++i) actions.push_back({8, r});
    }
    return actions;
  });
  ASSERT_EQ(master_.DiagEcho(1), 1);
  master_.EmptyLine();
  uint8_t dst[4] = {};
  EXPECT_EQ(master_.ReadRegisters(1, 3, 0, 2, dst, 4), 1);
  EXPECT_TRUE(owner_.LinesWith("dropped").empty());
}

TEST_F(RtuRaw, ReadAndWriteFailuresAreLoggedForTheDeveloper) {
  peer_->SetHandler([](const Bytes&) { return std::vector<PeerAction>{}; });
  EXPECT_EQ(Send(master_, 0), kSerReadTimeout);
  EXPECT_EQ(Send(master_, 1), kSerReadTimeout);
  EXPECT_EQ(master_.DiagEcho(1), kSerReadTimeout);  // log flag 0: no line
  EXPECT_EQ(master_.DiagCmd(1, 1), kSerReadTimeout);
  const auto lines = owner_.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], (std::pair<int, std::string>{
                          4, " [ModbusSerial] [Error] Read failed. ErrCode: -9119. RxLen: 9. Func: ModbusSerial::TxGetRxData"}));
  EXPECT_EQ(lines[1].second,
            " [ModbusSerial] [Error] Read failed. ErrCode: -9119. RxLen: 8. Func: ModbusSerial::TxCheckResult");
  EXPECT_EQ(lines[2].second,
            " [ModbusSerial] [Error]  Read failed. ErrCode: -9119. RxLen: 8. Func: ModbusSerial::TxGetRxDataEcho");
}

TEST_F(RtuRaw, AClosedPortIsReopenedThroughTheGate) {
  EXPECT_EQ(master_.Reconnect(), 3);
  master_.CloseConnection();
  EXPECT_EQ(master_.IsConnected(), 0);
  EXPECT_EQ(Send(master_, 0), kSerNotOpen);
  EXPECT_EQ(master_.Reconnect(), 2);
  ticks_.Advance(5'000);
  EXPECT_EQ(master_.Reconnect(), 2);
  EXPECT_EQ(master_.Reconnect(), 1);
  EXPECT_EQ(owner_.Lines().back(), (std::pair<int, std::string>{1, " [ModbusSerial] Channel. Try reconnecting..."}));
  EXPECT_EQ(Send(master_, 0), 1);
}

TEST(RtuOpen, AMissingPortCannotBeOpened) {
  qmx::test::TempDir dir("qmx-rtu-none");
  ::setenv(qmx::serial::kComDirVariable, dir.path().c_str(), 1);
  ModbusSerial master;
  EXPECT_EQ(master.OpenConnection(PtyLineSetting(kCom, 100), 0, 0), kSerCannotOpen);
  EXPECT_EQ(master.IsConnected(), 0);
  ASSERT_NE(master.Port(), nullptr);
  EXPECT_EQ(master.Port()->PortNumber(), kCom);
  ::unsetenv(qmx::serial::kComDirVariable);
}

}  // namespace
}  // namespace tessivar
