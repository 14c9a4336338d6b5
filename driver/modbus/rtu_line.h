// RtuLine: where the frames read after an RTU request begin and end, which
// of them is the reply, and what the open port has shown of the line behind
// it. Nothing here reads the port or the clock: the master hands in the
// bytes as they came (each block with the time it was had), the silences it
// saw and the time, and asks what to do next (Next), so the whole rule is
// tested without a port.
//
// Framing. RTU frames carry no length and no transaction id; a frame is
// found by its CRC. At each byte the lengths its function code allows are
// tried in the order they are believed (a counted reply's own byte count,
// the length the master expects of this request's reply, the length the
// function gives); bytes that begin no sound frame are skipped, and a sound
// frame that answers the request is found at any offset, also while bytes
// before it may still begin a longer frame. A silence inside received bytes
// as long as `Pace::quiet` (3.5 characters, and a USB adapter's delivery
// tick, which may split a frame at any byte) ends a frame: none spans it.
// On a port that echoes or whose echo is not known, bytes that are the
// request's own so far are read whole as its echo; a frame made of the
// request's first bytes (an echo cut short or garbled at its end) is never
// the reply.
//
// What the line may bring besides the reply: the request's echo (a 2-wire
// converter), copies of earlier replies (a repeater, a device that answers
// twice), answers that came after their time-out, stray bytes (an RS-485
// line without bias at its turnaround). What the port learns, only from
// what the other kind of line cannot show:
// - Echo: the bytes of a read or a multiple write coming back whole: the
//   line echoes. Such a request answered (or refused) by a frame with
//   nothing before it, or met by silence on a port whose echo is not yet
//   known: it does not (an echo crosses before any reply); not from a frame
//   so early that it may have been on its way before the request. A device
//   answers functions 5, 6 and 8 with their own bytes, so on a port whose
//   echo is not known the master reads first (WantsEchoProbe).
// - Line time: a reply complete before the fastest reply a real line could
//   deliver (early), that is neither the request's bytes nor a recent reply
//   nor after a time-out, cannot come over a real line: kInstantRun of them
//   in a row and the port has no line time (a peer behind a pty pair);
//   kTimedRun replies in a row that were not early and it has shown line
//   time. Either holds until the other is shown, so a peer without line
//   time that is slow once keeps its name.
// - Copies: a frame with the bytes of a recent reply to another request is
//   a copy once a different frame came behind it, or when it waited on the
//   line before a request while no late answer was due. Copies are counted
//   against the latest reply with their bytes; one that came before any
//   reply could, on a line whose replies come in time and that never
//   answered early, is counted too (time tells how many copies a reply
//   has, not that the line carries copies). The most copies one reply had
//   is what the line brings; once two replies were seen with copies, a
//   reply that has had them has none to come. Copies fade after
//   kCopiesFade transactions without one.
// - Late answers: a unit whose request timed out may answer later; its
//   answer is waited out before its next request, and dropped as its late
//   answer when it comes while another unit is asked. A unit that stayed
//   silent through that wait and a whole time-out is not waited for again
//   until it answers.
//
// How a frame that answers the request is judged:
// - With the bytes of a recent reply to another request that may still have
//   a copy to come: held, unless the port is quiet (kQuietRun transactions
//   with nothing but their reply) or has no line time, and always when it
//   came before any reply could on a line whose last two replies came in
//   time.
//   Byte-equal frames in time for the reply answer with their value once
//   the line has shown how many copies a reply brings and more of them
//   came (whichever was the reply, the value is the same); before that, two
//   alike prove the line carries copies. A different frame behind it shows
//   it was a copy. Held alone to the time-out it is the reply, on a port
//   not known to carry copies, unless it came early on a port that has
//   shown line time.
// - Complete before the fastest reply (early), on a port that has not shown
//   it has no line time: held when something could have made it stale (its
//   unit's late answer due, an early frame held before it, the same
//   request's last reply on a line with copies, or, on a port that has
//   shown line time, a time-out of its unit since it last answered), and
//   what comes behind it within the time-out is judged. Held alone to the
//   time-out it fails. An early frame nothing could have made stale can
//   only be the reply of a peer without line time. (A device one reply
//   behind sends its last reply again first: a recent reply, judged as a
//   possible copy, and the reply behind it is taken.)
// - Any other is the reply.
// A frame that cannot answer the request (another unit or function) is
// kept, dropped when the reply comes, and gives its code at the end of the
// time-out; the late answer of a unit the master was waiting for gives the
// time-out. A damaged frame of this request's unit, function and length
// that came no earlier than the reply could ends the read as soon as the
// line is quiet behind it, on a port that has shown no copies and no late
// answers.
//
// What the line brought outlives a close for kKeptFor (Keep, Restore): the
// recent replies, the copies, whether the line was quiet and the late
// answers due, so a port reopened for every operation is as safe as one
// kept open. What the line is (echo, line time) is learnt afresh by every
// open port.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

namespace tessivar {

class RtuLine {
public:
  using Clock = std::chrono::steady_clock;

  enum class Echo {
    kUnknown,
    kEchoes,  // every request comes back before its reply
    kNoEcho,
  };

  // The port's line as the rule needs it.
  struct Pace {
    // A request character at the port's format; a reply character with one
    // stop bit; a character's start to its stop bit's sampling point.
    std::chrono::nanoseconds requestCharacter{0};
    std::chrono::nanoseconds replyCharacter{0};
    std::chrono::nanoseconds sample{0};
    // A silence this long inside received bytes ends a frame.
    std::chrono::nanoseconds quiet{0};
  };

  // What the master does next.
  struct Step {
    enum class Kind {
      kRead,      // wait at most waitMs for bytes
      kReply,     // Frame() is the reply: the master checks it
      kCheck,     // Frame() cannot answer the request: checked for its code
      kCutShort,  // the reply began and stopped short of its length
      kTimedOut,  // nothing that answers the request came
    };
    Kind kind = Kind::kRead;
    int waitMs = 0;
    // kRead: no bytes within waitMs is a silence that ends a frame (Quiet).
    bool quietIfNone = false;
  };

  // Why bytes read after a request were dropped: each gets a log line.
  enum class Drop { kEcho, kCopy, kEarly, kForeign, kLate, kNoise };
  struct Dropped {
    Drop why;
    int length;
    uint8_t unit;
  };

  // ---- one transaction ----
  // The request went out at `sentAt` (its bytes, CRC included); its reply
  // is `replyLength` bytes when it is not an exception.
  void Begin(const uint8_t* request, int length, int replyLength, Clock::time_point sentAt, int timeoutMs,
             const Pace& pace);
  // A block of bytes, had at `at`.
  void Received(const uint8_t* bytes, int count, Clock::time_point at);
  // The line has been silent for Pace::quiet since the last block.
  void Quiet();
  Step Next(Clock::time_point now);
  // The frame of kReply or kCheck, and the bytes read behind the reply
  // (the next frame's: the port hands them to the next read).
  const uint8_t* Frame() const { return frame_.data(); }
  int FrameLength() const { return static_cast<int>(frame_.size()); }
  std::vector<uint8_t> TakeBehind();
  // The frames and bytes dropped since the last call.
  std::vector<Dropped> TakeDropped();

  // How a transaction ended, once the master has checked what it was given.
  enum class Failure {
    kNone,      // the reply was taken and passed its checks
    kRefused,   // a frame was refused by the checks, or the port failed
    kCutShort,  // a frame began and stopped short of its length
    kTimedOut,  // the read time-out ended with no frame taken
  };
  void End(Failure failure, Clock::time_point at);

  // ---- between transactions ----
  // Bytes found waiting on the line before a request: the last `count` of
  // them (as many as a frame holds), none when the wait saw nothing.
  void Drained(const uint8_t* bytes, int count, Clock::time_point at);
  // Until when the next request to `unit` waits for a late reply of its
  // last one to come and be dropped (the past when none is due).
  Clock::time_point LateReplyUntil(uint8_t unit) const;
  // A request of `function` must be preceded by one read of the same unit:
  // a single write or diagnostic on a line whose echo is not known.
  bool WantsEchoProbe(uint8_t function) const;
  // Some frame ends with the last of `length` bytes (a sound CRC over it).
  static bool EndsAFrame(const uint8_t* bytes, int length);
  // The fastest reply of `replyChars` to a request of `requestChars` over
  // any real line at this pace: from the start of the request's write, each
  // last character to its stop bit's sampling point, no turnaround, less a
  // few percent for the two ends' clocks.
  static std::chrono::nanoseconds FastestReply(const Pace& pace, int requestChars, int replyChars);

  // ---- what outlives a close ----
  static constexpr auto kKeptFor = std::chrono::seconds(1);
  struct Reply {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> request;  // the request's head
    Clock::time_point at;
    int copies = 0;  // copies of it seen so far
  };
  struct Late {
    int unit = -1;
    Clock::time_point until;  // its answer is waited for until then
    bool answered = false;    // its late answer came
    bool heard = false;       // a frame of it came since its time-out
    bool silent = false;      // silent through its wait and a time-out
  };
  struct Brought {
    std::vector<Reply> recent;
    std::vector<Late> late;
    bool copySeen = false;
    int sinceCopy = 0;
    int mostCopies = 0;
    int copiedReplies = 0;  // replies seen with a copy, up to kCopiesKnownAfter
    int quietRun = 0;       // transactions in a row that brought nothing but their reply
    bool lateSeen = false;
    Clock::time_point at;
  };
  Brought Keep(Clock::time_point at) const;
  // Taken when kept no longer than kKeptFor before `now`.
  void Restore(const Brought& brought, Clock::time_point now);

  Echo echo() const { return echo_; }
  bool WithoutLineTime() const { return lineTime_ == LineTime::kNone; }
  bool LineTimeShown() const { return lineTime_ == LineTime::kShown; }
  bool CarriesCopies() const { return brought_.copySeen && brought_.sinceCopy < kCopiesFade; }
  bool KnownQuiet() const { return brought_.quietRun >= kQuietRun; }
  // How many copies of one reply the line brings, once shown by a few.
  bool CopiesKnown() const { return brought_.copiedReplies >= kCopiesKnownAfter; }
  int MostCopies() const { return brought_.mostCopies; }

private:
  static constexpr int kRecentReplies = 4;
  static constexpr int kLateUnits = 4;
  static constexpr int kInstantRun = 3;
  static constexpr int kTimedRun = 3;
  static constexpr int kQuietRun = 3;
  static constexpr int kCopiesFade = 8;
  static constexpr int kCopiesKnownAfter = 2;
  // The most bytes a transaction keeps unread: the rest begin no frame.
  static constexpr int kMaxPending = 2048;

  enum class LineTime { kUnknown, kShown, kNone };
  enum class Held {
    kNone,
    kEcho,        // functions 5, 6, 8: the request's bytes on a port whose echo is not known
    kCopyMaybe,   // may be a copy of another request's reply: alone, the reply
    kCopyLikely,  // the same on a port that carries copies: alone, not the reply
    kEarly,       // before the reply could come: alone, not the reply
  };
  // Where a frame may end at the first pending byte.
  struct Candidate {
    enum Kind { kFrame, kWait, kNone } kind;
    int length;
  };
  static constexpr int kMaxLengths = 4;
  // A frame found at the head of what is pending.
  struct Seen {
    int length = 0;
    Clock::time_point at;  // had whole
    bool answers = false;  // the request's unit and function, or its exception
    bool early = false;    // complete before the fastest reply that long
    bool requestWhole = false;
    bool requestHead = false;  // the request's first bytes, fewer than all
  };
  // Recent replies to other requests with a frame's bytes: CopyOf's answer
  // when every one of them has had its copies.
  static constexpr int kNoCopyLeft = -2;

  // Framing.
  void Scan(bool closed);
  Candidate FrameAt(bool closed);
  int LengthsAt(int* lengths, int available) const;
  bool AnswersAt(const uint8_t* p, int available) const;
  int AnswerAhead(int from) const;
  void NoteUnframed(bool closed);
  bool EarlyAt(int length) const;
  void Skip(int count);
  void Consume(int count);
  // What is pending when a silence ended it, or once the reply is taken.
  void Flush();

  // Judging.
  void JudgeFrame(int length);
  bool JudgeBehindHeld(const Seen& frame);
  void JudgeAnswer(const Seen& frame);
  void JudgeOther(const Seen& frame);
  void Hold(const Seen& frame, Held as, int recent);
  void DropHeld();
  void NoteDrop(Drop why, int length, uint8_t unit);
  void Take(const uint8_t* bytes, int length, bool early, bool plain);
  Step Decided(Step::Kind kind, const uint8_t* bytes, int length);
  Step Final();

  // Learning.
  bool AnsweredWithRequest() const;
  bool IsRequestHead(const uint8_t* bytes, int length) const;
  bool IsThisRequest(const Reply& reply) const;
  // A recent reply with these bytes (`tail`: ending them), of this request
  // only when `thisRequest`: its index, or -1.
  int RecentIndex(const uint8_t* bytes, int length, Clock::time_point at, bool tail, bool thisRequest) const;
  // A recent reply to another request with these bytes that may still have
  // a copy to come: its index; kNoCopyLeft, or -1 when none is alike.
  int CopyOf(const uint8_t* bytes, int length, Clock::time_point at) const;
  // A copy of recent reply `recent` (-1: of one that cannot be named):
  // proven, the line carries copies; counted, only against that reply.
  void CopyProven(int recent);
  void CopyCounted(int recent);
  void NoteLate(uint8_t unit, Clock::time_point at);
  void RecordReply(Clock::time_point at);
  Late* LateOf(int unit);
  const Late* LateOf(int unit) const;
  // A late answer of `unit` may come: until its wait ends (LateDue), and a
  // while after it for frames of units other than the one asked.
  bool LateDue(int unit, Clock::time_point at) const;
  bool LateMayCome(int unit, Clock::time_point at) const;


  // The request.
  std::vector<uint8_t> request_;
  int replyLength_ = 0;
  Clock::time_point sentAt_;
  std::chrono::milliseconds timeout_{0};
  Pace pace_;

  // What came after it: the bytes not yet framed, since the last silence,
  // each with the time it was had.
  std::vector<uint8_t> pending_;
  std::vector<Clock::time_point> pendingAt_;
  bool anyBytes_ = false;
  bool skippedAny_ = false;
  int noise_ = 0;  // bytes skipped since the last TakeDropped
  std::vector<Dropped> dropped_;

  // The transaction's frames and its outcome so far.
  int frames_ = 0;
  Held held_ = Held::kNone;
  std::vector<uint8_t> heldBytes_;
  bool heldEarly_ = false;
  bool heldPlain_ = false;
  int heldRecent_ = -1;
  int heldSame_ = 0;    // byte-equal frames behind the held one
  int heldInTime_ = 0;  // of those and the held one, the frames not early
  int heldUncounted_ = 0;  // of those, the ones not yet counted as copies
  bool behindEarly_ = false;  // an early frame came behind an early frame held
  bool echoDropped_ = false;
  int extraFrames_ = 0;  // frames dropped or held, an expected echo apart
  int copyDropped_ = -1;  // the recent reply a frame that cannot answer copied
  // The first frame that cannot answer the request: another unit's or
  // function's, or this request's damaged (damagedInTime_: no earlier than
  // its reply could come).
  std::vector<uint8_t> unfit_;
  bool unfitEarly_ = false;
  bool damagedInTime_ = false;
  bool cut_ = false;
  bool earlyAlone_ = false;  // a plain early frame held alone was taken
  bool decided_ = false;
  Step decision_;
  std::vector<uint8_t> frame_;
  std::vector<uint8_t> behind_;
  bool replyEarly_ = false;
  bool replyPlain_ = false;  // neither the request's bytes nor a recent reply
  bool replyTaken_ = false;

  // What the port has shown.
  Echo echo_ = Echo::kUnknown;
  LineTime lineTime_ = LineTime::kUnknown;
  int instantRun_ = 0;
  int timedRun_ = 0;
  bool instantSeen_ = false;  // a plain early reply came, not after a time-out
  bool lastTimedOut_ = false;
  Brought brought_;
};

}  // namespace tessivar
