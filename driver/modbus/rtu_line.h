// RtuLine: what an open serial port has shown of the line behind it, and the
// one rule that decides from it which frame read after a request is the
// reply. The port owns it (DriverSerialPort::Line): it is made when the port
// opens and forgotten when it closes, so a converter swapped behind a closed
// port is learnt afresh.
//
// RTU replies carry no transaction id. Besides the reply, a line may bring
// the request's own bytes (a 2-wire converter's echo), copies of earlier
// replies (a repeater) and answers that came after their time-out. What the
// line is, is learnt only from what the other kind of line cannot show:
// - Echo: the bytes of a read or a multiple write coming back: the line
//   echoes (no device answers those with the request). Such a request
//   answered (or refused) with nothing before its reply, or met by silence:
//   it does not (an echoing line always brings the request back). A single
//   write or diagnostic (functions 5, 6, 8) is answered with its own bytes,
//   so on a line whose echo is not known the master reads first
//   (WantsEchoProbe).
// - Copies: a frame with the bytes of a recent reply proves a copy once a
//   frame came behind it, or when it waited on the line before a request
//   while no late answer was due. Copies fade after kCopiesFade
//   transactions without one; a frame dropped with nothing behind it proves
//   nothing.
// - Line time: a sound reply to the request, complete before the fastest
//   reply a real line could deliver, that is neither the request's bytes
//   nor a recent reply nor possibly a late answer, cannot come over a real
//   line. kInstantRun of them in a row: the port has no line time (a peer
//   behind a pty pair). A reply that comes no earlier than a real line could
//   bring it undoes that.
// A frame that may be a copy of another request's reply is taken at once
// only when the port has shown it carries no copies (kQuietRun transactions
// with nothing but their reply, or no line time and no copies); otherwise
// it is held until a frame comes behind it (it was a copy) or the read
// time-out ends (it was the reply). A frame that cannot answer the request
// (CRC, unit, function) never ends the wait: it is dropped when the reply
// comes behind it, else checked as the reply. Nothing here reads the line
// or the clock.
#pragma once

#include <chrono>
#include <cstdint>

namespace tessivar {

class RtuLine {
public:
  using Clock = std::chrono::steady_clock;

  enum class Echo {
    kUnknown,
    kEchoes,  // every request comes back before its reply
    kNoEcho,
  };

  // A frame read after the request, as the master saw it.
  struct Frame {
    const uint8_t* bytes = nullptr;
    int length = 0;
    // Sound CRC, and the unit and function (or its exception) of the request.
    bool sound = false;
    // Complete before the fastest reply a real line could deliver.
    bool early = false;
    Clock::time_point at;
  };

  enum class Verdict {
    kReply,    // the reply: the master checks it and is done
    kHold,     // kept until a frame comes behind it or the read time-out ends
    kForeign,  // cannot answer the request (CRC, unit, function): dropped
               // when a frame behind it is the reply, else checked as it
    kEcho,     // the request's own bytes: dropped
    kCopy,     // a copy of an earlier reply: dropped
  };

  // A request goes out: its bytes (CRC included).
  void Begin(const uint8_t* request, int length);
  Verdict Judge(const Frame& frame);
  // The read time-out ended with a frame held: true when it is the reply.
  // What it was taken for when not (kEcho or kCopy) is HeldAs().
  bool TakeHeld();
  Verdict HeldAs() const { return held_; }
  // How a transaction ended, when no reply passed its checks.
  enum class Failure {
    kNone,      // the reply was taken and passed its checks
    kRefused,   // a frame was taken and refused, or the port failed
    kCutShort,  // a frame began and stopped short of its length
    kTimedOut,  // the read time-out ended with no frame taken
  };
  // The transaction ended, at `at`: with the reply taken (`reply` not null)
  // or with `failure`; `timeoutMs` is the read time-out.
  void End(const uint8_t* reply, int length, Failure failure, Clock::time_point at, int timeoutMs);
  // Bytes found waiting on the line before a request (`count` of them, the
  // first of which are in `bytes`, as many as a frame holds).
  void Drained(const uint8_t* bytes, int count, Clock::time_point at);
  // Until when the next request to `unit` waits for a late reply of its
  // last one to come and be dropped (the past when none is outstanding).
  Clock::time_point LateReplyUntil(uint8_t unit) const;
  // A request of `function` must be preceded by one read of the same unit:
  // a single write or diagnostic on a line whose echo is not known.
  bool WantsEchoProbe(uint8_t function) const;

  Echo echo() const { return echo_; }
  bool WithoutLineTime() const { return instantRun_ >= kInstantRun; }
  bool CarriesCopies() const { return copySeen_ && sinceCopy_ < kCopiesFade; }
  bool KnownQuiet() const { return quietRun_ >= kQuietRun; }

private:
  static constexpr int kRequestHead = 6;  // unit, function, address, quantity
  static constexpr int kRecentReplies = 4;
  static constexpr auto kRecentFor = std::chrono::seconds(1);
  static constexpr int kInstantRun = 3;
  static constexpr int kQuietRun = 3;
  static constexpr int kCopiesFade = 8;
  static constexpr int kMaxFrame = 256;

  // Whose reply a frame's bytes are, among the recent ones.
  enum class Recent { kNone, kThisRequest, kOtherRequest };

  struct Reply {
    uint8_t bytes[kMaxFrame] = {};
    int length = 0;
    uint8_t request[kRequestHead] = {};
    Clock::time_point at;
  };

  bool IsRequestBytes(const Frame& frame) const;
  bool AnsweredWithRequest() const;
  // `prefix`: the bytes begin with the reply (drained bytes).
  Recent RecentReplyOf(const uint8_t* bytes, int length, Clock::time_point at, bool prefix) const;
  Verdict Hold(Verdict as) {
    held_ = as;
    return Verdict::kHold;
  }
  void CopyProven() {
    copySeen_ = true;
    sinceCopy_ = 0;
  }

  Verdict Take(bool early, bool plain) {
    replyEarly_ = early;
    replyPlain_ = plain;
    return Verdict::kReply;
  }
  // A sound reply or exception to a read or multiple write with nothing
  // before it: the line does not echo.
  void TakenFirst() {
    if (frames_ == 1 && !AnsweredWithRequest()) echo_ = Echo::kNoEcho;
  }

  uint8_t request_[kMaxFrame] = {};
  int requestLength_ = 0;

  // This transaction: frames judged, what is held, what was dropped.
  int frames_ = 0;
  Verdict held_ = Verdict::kReply;  // kReply: nothing held
  bool heldEarly_ = false;
  bool echoDropped_ = false;
  bool copyDropped_ = false;
  int extraFrames_ = 0;      // dropped or held frames other than an expected echo
  bool replyEarly_ = false;
  bool replyPlain_ = false;  // neither the request's bytes nor a recent reply

  // What the port has shown.
  Echo echo_ = Echo::kUnknown;
  int instantRun_ = 0;
  int quietRun_ = 0;
  bool copySeen_ = false;
  int sinceCopy_ = 0;
  bool lastTimedOut_ = false;
  Reply recent_[kRecentReplies];
  int nextRecent_ = 0;
  // The unit whose reply did not come in time, and until when a late
  // answer of it is waited for.
  int lateUnit_ = -1;
  Clock::time_point lateUntil_;
};

}  // namespace tessivar
