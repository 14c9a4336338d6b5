// The RTU line rule without a port: what a line brings after each request,
// as blocks of bytes at the times they come, and what the rule makes of it
// (the reply and its value, or how the read fails, and by when). The same
// cases over pty pairs against real peers are the RTU line table of
// modbus_rtu_test.cpp.
#include "driver/modbus/rtu_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "driver/driver_utils.h"
#include "tests/support/test_support.h"

namespace tessivar {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using Kind = RtuLine::Step::Kind;

constexpr int kTimeoutMs = 200;

// 9600 baud, 8N1.
RtuLine::Pace Pace9600() {
  RtuLine::Pace pace;
  pace.requestCharacter = pace.replyCharacter = 1042us;
  pace.sample = 990us;
  pace.quiet = 20ms;
  return pace;
}

Bytes WithCrc(Bytes b) {
  const uint16_t crc = Crc16(b.data(), static_cast<unsigned>(b.size()));
  b.push_back(static_cast<uint8_t>(crc & 0xFF));
  b.push_back(static_cast<uint8_t>(crc >> 8));
  return b;
}
// One register read with function 3 (holding) or 4 (input), and its reply.
Bytes Read(uint8_t unit, uint16_t address, uint8_t function = 3) {
  return WithCrc({unit, function, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address), 0, 1});
}
Bytes Reply(uint8_t unit, uint16_t value, uint8_t function = 3) {
  return WithCrc({unit, function, 2, static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
}
Bytes WriteOne(uint8_t unit, uint16_t address, uint16_t value) {
  return WithCrc({unit, 6, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address),
                  static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
}
Bytes Cut(Bytes b, size_t keep) {
  b.resize(keep);
  return b;
}
Bytes WithoutFirst(Bytes b) {
  b.erase(b.begin());
  return b;
}
Bytes Flip(Bytes b, size_t at) {
  b[at] ^= 0x55;
  return b;
}
Bytes Join(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Bytes that come this long after the request was sent.
struct Piece {
  int atMs;
  Bytes bytes;
};
struct Exchange {
  Bytes request;
  std::vector<Piece> pieces;
  Kind outcome;
  uint16_t value = 0;  // kReply: the register value it carries
  int withinMs = 0;    // decided this soon after the send (0: any time)
};
struct LineCase {
  const char* name;
  std::vector<Exchange> exchanges;
  // What the port must have learnt after them (nothing when empty).
  std::function<bool(const RtuLine&)> after = {};
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

// The station's answers in time (20 ms) to reads of `count` registers whose
// values are 0x1001, 0x1002, ...: they show the line's time.
std::vector<Exchange> InTime(int count, uint8_t unit = 1) {
  std::vector<Exchange> out;
  for (int i = 0; i < count; ++i) {
    const auto value = static_cast<uint16_t>(0x1001 + i);
    out.push_back({Read(unit, static_cast<uint16_t>(0x100 + i)), {{20, Reply(unit, value)}}, Kind::kReply, value});
  }
  return out;
}
std::vector<Exchange> Then(std::vector<Exchange> first, const std::vector<Exchange>& more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

// A one-register read whose request's first seven bytes end with a sound
// CRC: cut or garbled at its end, its echo has the shape of its reply.
const Bytes kEchoShaped = Read(4, 0x2B0);

const LineCase kCases[] = {
    {"an echo cut at its end is never the reply",
     {{kEchoShaped, {{8, Cut(kEchoShaped, 7)}}, Kind::kTimedOut},
      {kEchoShaped, {{8, Cut(kEchoShaped, 7)}, {25, Reply(4, 0x1A6B)}}, Kind::kReply, 0x1A6B}},
     [](const RtuLine& l) { return l.echo() != RtuLine::Echo::kNoEcho; }},
    {"an echo garbled at its end is never the reply",
     {{kEchoShaped, {{8, Flip(kEchoShaped, 7)}, {25, Reply(4, 0x1A6B)}}, Kind::kReply, 0x1A6B}}},
    {"a stray byte at the turnaround, apart from the reply or on it",
     {{Read(1, 0x10), {{9, {0x00}}, {60, Reply(1, 0x1111)}}, Kind::kReply, 0x1111},
      {Read(1, 0x11), {{18, Join({0xFF}, Reply(1, 0x2222))}}, Kind::kReply, 0x2222},
      {Read(1, 0x12), {{9, {0x00}}}, Kind::kTimedOut},
      // A clean reply tells the line does not echo; then a stray byte that
      // begins a frame longer than what came: the reply is found behind it
      // at once, not when the line falls quiet.
      {Read(1, 0x13), {{20, Reply(1, 0x4444)}}, Kind::kReply, 0x4444},
      {WriteOne(1, 0x800, 0x1234), {{18, Join({0x00}, WriteOne(1, 0x800, 0x1234))}}, Kind::kReply, 0x0012, 19}}},
    {"echoes that lost or changed bytes, then the reply",
     {{Read(1, 0x10), {{8, Cut(Read(1, 0x10), 4)}, {20, Reply(1, 0x1111)}}, Kind::kReply, 0x1111},
      {Read(1, 0x11), {{8, WithoutFirst(Read(1, 0x11))}, {20, Reply(1, 0x2222)}},
       Kind::kReply, 0x2222},
      {Read(1, 0x12), {{8, Flip(Read(1, 0x12), 3)}, {20, Reply(1, 0x3333)}}, Kind::kReply, 0x3333}}},
    // The port has shown line time: a frame before the reply could come is
    // judged by what comes behind it, and alone it fails.
    {"a device one reply behind",
     Then(InTime(3), {{Read(1, 0x200), {{2, Reply(1, 0x1003)}, {25, Reply(1, 0x2000)}}, Kind::kReply, 0x2000},
                      {Read(1, 0x201), {}, Kind::kTimedOut},
                      {Read(1, 0x202), {{2, Reply(1, 0x2001)}}, Kind::kTimedOut}}),
     [](const RtuLine& l) { return l.LineTimeShown(); }},
    // An echo once shown is not unlearnt by a read met by silence (a
    // machine too busy to see the echo in time): a write's own bytes alone
    // are still its echo.
    {"a silence does not unlearn an echo",
     {{Read(1, 0x10), {{8, Read(1, 0x10)}, {20, Reply(1, 0x1111)}}, Kind::kReply, 0x1111},
      {Read(1, 0x11), {}, Kind::kTimedOut},
      {WriteOne(1, 0x800, 0x1234), {{9, WriteOne(1, 0x800, 0x1234)}}, Kind::kTimedOut}},
     [](const RtuLine& l) { return l.echo() == RtuLine::Echo::kEchoes; }},
    // A write's own bytes alone on a port whose echo is not known are its
    // echo or its reply: never a success.
    {"a held echo is never the reply", {{WriteOne(1, 0x800, 0x1234), {{9, WriteOne(1, 0x800, 0x1234)}}, Kind::kTimedOut}}},
    // Only plain early replies, not after a time-out, tell a peer without
    // line time: not one after a time-out, nor one with a recent reply's bytes.
    {"only plain early replies count towards no line time",
     {{Read(1, 0x10), {}, Kind::kTimedOut},
      {Read(1, 0x10), {{2, Reply(1, 0x1111)}}, Kind::kReply, 0x1111},
      {Read(1, 0x11), {{2, Reply(1, 0x1111)}}, Kind::kReply, 0x1111},
      {Read(1, 0x10), {{2, Reply(1, 0x1111)}}, Kind::kReply, 0x1111},
      {Read(1, 0x12), {{2, Reply(1, 0x3333)}}, Kind::kReply, 0x3333}},
     [](const RtuLine& l) { return !l.WithoutLineTime(); }},
    {"three plain early replies: no line time",
     {{Read(1, 0x10), {{2, Reply(1, 0x1111)}}, Kind::kReply, 0x1111},
      {Read(1, 0x11), {{2, Reply(1, 0x2222)}}, Kind::kReply, 0x2222},
      {Read(1, 0x12), {{2, Reply(1, 0x3333)}}, Kind::kReply, 0x3333}},
     [](const RtuLine& l) { return l.WithoutLineTime(); }},
    {"a damaged reply fails once the line is quiet behind it",
     {{Read(1, 0x10), {{20, Flip(Reply(1, 0x1111), 6)}}, Kind::kCheck, 0, 60}}},
    {"the late answer of another unit is no wrong unit",
     {{Read(2, 0x10), {}, Kind::kTimedOut},
      {Read(1, 0x10), {{20, Reply(2, 0x2222)}}, Kind::kTimedOut},
      {Read(1, 0x11), {{20, Reply(9, 0x2222)}}, Kind::kCheck}}},
    // Equal values: two equal frames in time answer with their value.
    {"equal frames behind a device that answers twice",
     {{Read(1, 0x10), {{20, Reply(1, 0)}}, Kind::kReply, 0},
      {Read(1, 0x11), {{5, Reply(1, 0)}, {20, Reply(1, 0)}, {30, Reply(1, 0)}}, Kind::kReply, 0, 60}}},
    // Two copies of the last reply in time for this one, whose reply is lost,
    // before the line has shown how many copies it brings: no answer.
    {"two copies and a lost reply on a fresh port",
     {{Read(1, 0x10), {{20, Reply(1, 0x1111)}}, Kind::kReply, 0x1111},
      {Read(1, 0x11), {{20, Reply(1, 0x1111)}, {30, Reply(1, 0x1111)}}, Kind::kTimedOut}},
     [](const RtuLine& l) { return l.CarriesCopies(); }},
    {"a copy behind a repeater before a different reply",
     {{Read(1, 0x10), {{20, Reply(1, 0x1111)}}, Kind::kReply, 0x1111},
      {Read(1, 0x11), {{22, Reply(1, 0x1111)}, {40, Reply(1, 0x2222)}}, Kind::kReply, 0x2222}},
     [](const RtuLine& l) { return l.CarriesCopies(); }},
    // A copy of the last reply that came in the next request's window is
    // counted against that reply, not against the reply taken after it
    // (the list of recent replies is full and moves on at that reply): the
    // newer reply's own copy, late in the window after it, is still a copy.
    {"a copy counted against its own reply when the recent list moves on",
     {{Read(1, 0x10), {{20, Reply(1, 0x1111)}}, Kind::kReply, 0x1111},
      {Read(1, 0x11), {{17, Reply(1, 0x1111)}, {35, Reply(1, 0x2222)}}, Kind::kReply, 0x2222},
      {Read(1, 0x12), {{17, Reply(1, 0x2222)}, {35, Reply(1, 0x3333)}}, Kind::kReply, 0x3333},
      {Read(1, 0x13), {{17, Reply(1, 0x3333)}, {35, Reply(1, 0x4444)}}, Kind::kReply, 0x4444},
      {Read(1, 0x200, 4), {{2, Reply(1, 0x4444)}, {20, Reply(1, 0, 4)}}, Kind::kReply, 0},
      {Read(1, 0x201, 4), {{2, Reply(1, 0, 4)}, {20, Reply(1, 0xBBBB, 4)}}, Kind::kReply, 0xBBBB}}},
    {"a unit silent through its wait is not waited for again",
     {{Read(1, 0x10), {}, Kind::kTimedOut}, {Read(1, 0x10), {}, Kind::kTimedOut}},
     [](const RtuLine& l) { return l.LateReplyUntil(1) == RtuLine::Clock::time_point{}; }},
};

class RtuLineRule : public ::testing::TestWithParam<LineCase> {};

TEST_P(RtuLineRule, EachReadGetsItsOwnAnswerOrFails) {
  RtuLine line;
  auto now = RtuLine::Clock::now();
  int n = 0;
  for (const Exchange& x : GetParam().exchanges) {
    SCOPED_TRACE(testing::Message() << "exchange " << n++);
    // Each request after the late-answer wait of the one before.
    now = std::max(now + 50ms, line.LateReplyUntil(x.request[0]));
    line.Drained(nullptr, 0, now);
    const auto sent = now;
    const int replyLength = x.request[1] == 3 || x.request[1] == 4 ? 7 : static_cast<int>(x.request.size());
    line.Begin(x.request.data(), static_cast<int>(x.request.size()), replyLength, sent, kTimeoutMs, Pace9600());
    size_t next = 0;
    RtuLine::Step step;
    for (;;) {
      step = line.Next(now);
      if (step.kind != Kind::kRead) break;
      const auto until = now + std::chrono::milliseconds(step.waitMs);
      if (next < x.pieces.size() && sent + std::chrono::milliseconds(x.pieces[next].atMs) <= until) {
        now = std::max(now, sent + std::chrono::milliseconds(x.pieces[next].atMs));
        line.Received(x.pieces[next].bytes.data(), static_cast<int>(x.pieces[next].bytes.size()), now);
        ++next;
      } else {
        now = until;
        if (step.quietIfNone) line.Quiet();
      }
    }
    EXPECT_EQ(step.kind, x.outcome);
    if (x.withinMs > 0) {
      EXPECT_LE(now - sent, std::chrono::milliseconds(x.withinMs));
    }
    RtuLine::Failure failure = RtuLine::Failure::kRefused;
    if (step.kind == Kind::kReply) {
      ASSERT_GE(line.FrameLength(), 5);
      EXPECT_EQ(line.Frame()[3] << 8 | line.Frame()[4], x.value);
      failure = RtuLine::Failure::kNone;
    } else if (step.kind == Kind::kTimedOut) {
      failure = RtuLine::Failure::kTimedOut;
    }
    line.End(failure, now);
  }
  if (GetParam().after) {
    EXPECT_TRUE(GetParam().after(line)) << "what the port learnt";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RtuLineRule, ::testing::ValuesIn(kCases), qmx::test::CaseName());

TEST(RtuLineRule, TheEchoShapedRequestEndsWithASoundCrcAtSevenBytes) {
  EXPECT_TRUE(RtuLine::EndsAFrame(kEchoShaped.data(), 7));
}

}  // namespace
}  // namespace tessivar
