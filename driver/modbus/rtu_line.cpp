#include "driver/modbus/rtu_line.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "driver/driver_utils.h"
#include "modbus/framing.h"

namespace tessivar {
namespace {

using qmx::modbus::kFcExceptionBit;

// Functions a device answers with the request's own bytes.
bool AnswersWithRequest(uint8_t function) {
  return function == qmx::modbus::kFcWriteSingleCoil || function == qmx::modbus::kFcWriteSingleRegister ||
         function == qmx::modbus::kFcDiagnostics;
}

constexpr int kCrcLength = 2;
// Unit, function (or exception) and code: the shortest frame, with its CRC.
constexpr int kExceptionLength = 5;
constexpr int kShortestFrame = 4;
// Unit, a PDU of at most 253 bytes, CRC.
constexpr int kLongestFrame = 1 + qmx::modbus::kMaxPdu + kCrcLength;
// The request's head: unit, function, address, quantity.
constexpr int kRequestHead = qmx::modbus::kRequestHeadLength;

bool CrcEndsAt(const uint8_t* frame, int length) {
  if (length <= kCrcLength) return false;
  const uint16_t crc = Crc16(frame, static_cast<unsigned>(length - kCrcLength));
  return frame[length - 2] == (crc & 0xFF) && frame[length - 1] == (crc >> 8);
}

int CeilMs(std::chrono::nanoseconds d) {
  return static_cast<int>(std::max<long long>(std::chrono::ceil<std::chrono::milliseconds>(d).count(), 0));
}

}  // namespace

// ---- one transaction ----

void RtuLine::Begin(const uint8_t* request, int length, int replyLength, Clock::time_point sentAt, int timeoutMs,
                    const Pace& pace) {
  request_.assign(request, request + std::clamp(length, 0, kLongestFrame));
  replyLength_ = replyLength;
  sentAt_ = sentAt;
  timeout_ = std::chrono::milliseconds(std::max(timeoutMs, 0));
  pace_ = pace;
  pending_.clear();
  pendingAt_.clear();
  anyBytes_ = false;
  skippedAny_ = false;
  noise_ = 0;
  dropped_.clear();
  frames_ = 0;
  held_ = Held::kNone;
  heldBytes_.clear();
  heldEarly_ = false;
  heldPlain_ = false;
  heldRecent_ = -1;
  heldSame_ = 0;
  heldInTime_ = 0;
  heldUncounted_ = 0;
  behindEarly_ = false;
  echoDropped_ = false;
  extraFrames_ = 0;
  unfit_.clear();
  unfitEarly_ = false;
  damagedInTime_ = false;
  cut_ = false;
  earlyAlone_ = false;
  copyDropped_ = -1;
  decided_ = false;
  decision_ = Step();
  frame_.clear();
  behind_.clear();
  replyEarly_ = false;
  replyPlain_ = false;
  replyTaken_ = false;
}

void RtuLine::Received(const uint8_t* bytes, int count, Clock::time_point at) {
  if (count <= 0) return;
  anyBytes_ = true;
  if (decided_) {
    behind_.insert(behind_.end(), bytes, bytes + count);
    return;
  }
  pending_.insert(pending_.end(), bytes, bytes + count);
  pendingAt_.insert(pendingAt_.end(), static_cast<size_t>(count), at);
  // A line that never falls quiet: what lies beyond any frame's reach
  // begins none.
  while (static_cast<int>(pending_.size()) > kMaxPending) Skip(1);
}

void RtuLine::Quiet() {
  if (decided_) return;
  Scan(true);
  Flush();
}

RtuLine::Step RtuLine::Next(Clock::time_point now) {
  if (decided_) return decision_;
  Scan(false);
  if (decided_) return decision_;
  const auto deadline = sentAt_ + timeout_;
  if (!pending_.empty()) {
    // A frame may be under way: it ends at a silence, read also past the
    // time-out, but never for longer than another time-out.
    if (now < deadline + timeout_) return {Step::Kind::kRead, std::max(CeilMs(pace_.quiet), 1), true};
    Scan(true);
    if (decided_) return decision_;
    Flush();
  }
  // A damaged frame of this request, as late as the reply could come, on a
  // port where nothing else could have answered in its place.
  if (!unfit_.empty() && damagedInTime_ && held_ == Held::kNone && !brought_.copySeen && !brought_.lateSeen)
    return Decided(Step::Kind::kCheck, unfit_.data(), static_cast<int>(unfit_.size()));
  if (now < deadline) return {Step::Kind::kRead, std::max(CeilMs(deadline - now), 1), false};
  return Final();
}

std::vector<uint8_t> RtuLine::TakeBehind() { return std::exchange(behind_, {}); }

std::vector<RtuLine::Dropped> RtuLine::TakeDropped() {
  if (noise_ > 0) {
    dropped_.push_back({Drop::kNoise, noise_, 0});
    noise_ = 0;
  }
  return std::exchange(dropped_, {});
}

// ---- framing ----

void RtuLine::Skip(int count) {
  count = std::min(count, static_cast<int>(pending_.size()));
  if (count <= 0) return;
  noise_ += count;
  skippedAny_ = true;
  Consume(count);
}

void RtuLine::Consume(int count) {
  pending_.erase(pending_.begin(), pending_.begin() + count);
  pendingAt_.erase(pendingAt_.begin(), pendingAt_.begin() + count);
}

void RtuLine::Flush() {
  if (decided_) {
    behind_.insert(behind_.end(), pending_.begin(), pending_.end());
    pending_.clear();
    pendingAt_.clear();
    return;
  }
  Skip(static_cast<int>(pending_.size()));
}

void RtuLine::Scan(bool closed) {
  while (!decided_ && !pending_.empty()) {
    const Candidate c = FrameAt(closed);
    if (c.kind == Candidate::kFrame) {
      JudgeFrame(c.length);
      Consume(c.length);
      continue;
    }
    if (c.kind == Candidate::kWait) {
      // Bytes before a sound answer to the request begin no frame of ours,
      // even when they might still begin a longer one.
      const int ahead = AnswerAhead(1);
      if (ahead < 0) return;
      Skip(ahead);
      continue;
    }
    NoteUnframed(closed);
    Skip(1);
  }
  if (decided_) Flush();
}

bool RtuLine::IsRequestHead(const uint8_t* bytes, int length) const {
  return length <= static_cast<int>(request_.size()) &&
         std::memcmp(bytes, request_.data(), static_cast<size_t>(length)) == 0;
}

RtuLine::Candidate RtuLine::FrameAt(bool closed) {
  const uint8_t* p = pending_.data();
  const int available = static_cast<int>(pending_.size());
  const int request = static_cast<int>(request_.size());
  if (echo_ != Echo::kNoEcho && request > 0) {
    // The request's bytes so far: its echo, read whole while it lasts.
    int same = 0;
    while (same < std::min(available, request) && p[same] == request_[static_cast<size_t>(same)]) ++same;
    if (same == request) return {Candidate::kFrame, request};
    if (same == available && !closed) return {Candidate::kWait, 0};
    // Cut or garbled at its end: a sound frame of its first bytes is that
    // echo, never the reply.
    int lengths[kMaxLengths];
    const int count = LengthsAt(lengths, available);
    for (int i = 0; i < count; ++i) {
      if (lengths[i] <= same && CrcEndsAt(p, lengths[i])) return {Candidate::kFrame, lengths[i]};
    }
  }
  if (available < kShortestFrame) return {closed ? Candidate::kNone : Candidate::kWait, 0};
  int lengths[kMaxLengths];
  const int count = LengthsAt(lengths, available);
  // A length believed before others must be had whole before they are
  // tried: a shorter frame may end with a CRC by chance.
  for (int i = 0; i < count; ++i) {
    if (lengths[i] > available) {
      if (!closed) return {Candidate::kWait, 0};
    } else if (CrcEndsAt(p, lengths[i])) {
      return {Candidate::kFrame, lengths[i]};
    }
  }
  return {Candidate::kNone, 0};
}

int RtuLine::LengthsAt(int* lengths, int available) const {
  // In the order they are believed: a counted frame's own byte count, the
  // length the master expects of this request's reply, the length the
  // function gives.
  const uint8_t* p = pending_.data();
  int count = 0;
  auto add = [&](int length) {
    if (length < kShortestFrame || length > kLongestFrame) return;
    if (std::find(lengths, lengths + count, length) == lengths + count) lengths[count++] = length;
  };
  if (available < 2) return 0;
  const uint8_t function = p[1];
  const bool ours = request_.size() > 1 && function == request_[1];
  qmx::modbus::ReplyForm form = qmx::modbus::ReplyForm::kEchoed;
  if (function & kFcExceptionBit) {
    add(kExceptionLength);
  } else if (!qmx::modbus::ReplyFormOf(function, &form)) {
    add(replyLength_);  // a function that gives no length of its own
  } else if (form == qmx::modbus::ReplyForm::kCounted) {
    // Its count is still to come: no length is known yet.
    add(available >= 3 ? qmx::modbus::ReplyOf(qmx::modbus::kRtuFraming, form, p[2]).length : kLongestFrame);
    if (ours) add(replyLength_);
  } else {
    if (ours) add(replyLength_);
    add(qmx::modbus::ReplyOf(qmx::modbus::kRtuFraming, form, qmx::modbus::kEchoedValueLength).length);
  }
  return count;
}

bool RtuLine::AnswersAt(const uint8_t* p, int available) const {
  if (available < kShortestFrame || request_.size() < 2) return false;
  if (p[0] != request_[0] || (p[1] & ~kFcExceptionBit) != request_[1]) return false;
  int lengths[kMaxLengths];
  int count = 0;
  qmx::modbus::ReplyForm form = qmx::modbus::ReplyForm::kEchoed;
  if (p[1] & kFcExceptionBit) {
    lengths[count++] = kExceptionLength;
  } else {
    lengths[count++] = replyLength_;
    if (qmx::modbus::ReplyFormOf(p[1], &form) && form == qmx::modbus::ReplyForm::kCounted)
      lengths[count++] = qmx::modbus::ReplyOf(qmx::modbus::kRtuFraming, form, p[2]).length;
  }
  for (int i = 0; i < count; ++i) {
    if (lengths[i] >= kShortestFrame && lengths[i] <= available && CrcEndsAt(p, lengths[i])) return true;
  }
  return false;
}

int RtuLine::AnswerAhead(int from) const {
  const int available = static_cast<int>(pending_.size());
  for (int at = from; at + kShortestFrame <= available; ++at) {
    if (AnswersAt(pending_.data() + at, available - at)) return at;
  }
  return -1;
}

void RtuLine::NoteUnframed(bool closed) {
  // Bytes of this request's unit and function (or exception) that frame
  // nothing: its reply damaged, or cut short.
  if (request_.size() < 2 || pending_[0] != request_[0]) return;
  const int available = static_cast<int>(pending_.size());
  if (available == 1) {
    cut_ = cut_ || closed;
    return;
  }
  if ((pending_[1] & ~kFcExceptionBit) != request_[1]) return;
  const int length = pending_[1] & kFcExceptionBit ? kExceptionLength : replyLength_;
  if (available < length) {
    cut_ = cut_ || closed;
    return;
  }
  if (!unfit_.empty()) return;
  unfit_.assign(pending_.begin(), pending_.begin() + length);
  unfitEarly_ = EarlyAt(length);
  damagedInTime_ = !unfitEarly_;
}

bool RtuLine::EarlyAt(int length) const {
  return pendingAt_[static_cast<size_t>(length - 1)] <
         sentAt_ + FastestReply(pace_, static_cast<int>(request_.size()), length);
}

// ---- judging ----

bool RtuLine::AnsweredWithRequest() const { return request_.size() > 1 && AnswersWithRequest(request_[1]); }

bool RtuLine::WantsEchoProbe(uint8_t function) const {
  return echo_ == Echo::kUnknown && AnswersWithRequest(function);
}

void RtuLine::JudgeFrame(int length) {
  const uint8_t* p = pending_.data();
  Seen f;
  f.length = length;
  f.at = pendingAt_[static_cast<size_t>(length - 1)];
  f.answers = request_.size() > 1 && p[0] == request_[0] && (p[1] & ~kFcExceptionBit) == request_[1];
  f.early = EarlyAt(length);
  f.requestWhole = length == static_cast<int>(request_.size()) && IsRequestHead(p, length);
  f.requestHead = !f.requestWhole && IsRequestHead(p, length);
  ++frames_;
  if (Late* late = LateOf(p[0])) late->heard = true;
  if (held_ != Held::kNone && JudgeBehindHeld(f)) return;
  if (f.requestWhole) {
    // A read or a multiple write is never answered with its request.
    if (!AnsweredWithRequest()) {
      echo_ = Echo::kEchoes;
      echoDropped_ = true;
      NoteDrop(Drop::kEcho, length, p[0]);
      return;
    }
    // Functions 5, 6 and 8: the reply on a line without echo, or behind the
    // echo; the first of them on a line whose echo is not known waits for
    // a second.
    if (echo_ == Echo::kNoEcho || echoDropped_) {
      if (echoDropped_) echo_ = Echo::kEchoes;
      Take(p, length, f.early, false);
      return;
    }
    echoDropped_ = true;
    if (echo_ == Echo::kEchoes) {
      NoteDrop(Drop::kEcho, length, p[0]);
      return;
    }
    Hold(f, Held::kEcho, -1);
    return;
  }
  // The request's first bytes, its echo cut or garbled at the end: never
  // the reply, and nothing learnt from them.
  if (f.requestHead && echo_ != Echo::kNoEcho) {
    NoteDrop(Drop::kEcho, length, p[0]);
    return;
  }
  if (f.answers) {
    JudgeAnswer(f);
  } else {
    JudgeOther(f);
  }
}

bool RtuLine::JudgeBehindHeld(const Seen& f) {
  const uint8_t* p = pending_.data();
  const bool same = static_cast<int>(heldBytes_.size()) == f.length &&
                    std::memcmp(heldBytes_.data(), p, heldBytes_.size()) == 0;
  if (same && held_ == Held::kEcho) {
    // The request's bytes twice: its echo, then the reply.
    echo_ = Echo::kEchoes;
    NoteDrop(Drop::kEcho, f.length, p[0]);
    held_ = Held::kNone;
    --extraFrames_;
    Take(p, f.length, f.early, false);
    return true;
  }
  if (same) {
    // Byte-equal frames give the same value whichever was the reply. Behind
    // an early frame: one in time, on a line not known to carry copies.
    // Behind a possible copy: more of them in time for the reply than the
    // copies of one reply the line has shown, and one is the reply; before
    // it has shown any, two alike prove the line carries copies.
    ++heldSame_;
    ++extraFrames_;
    if (f.early) {
      if (held_ != Held::kEarly) CopyCounted(heldRecent_);  // no reply comes that early
    } else {
      ++heldInTime_;
      ++heldUncounted_;
    }
    const bool take = held_ == Held::kEarly ? !f.early && !CarriesCopies()
                                            : brought_.mostCopies > 0 && heldInTime_ > brought_.mostCopies;
    if (take) {
      held_ = Held::kNone;
      --extraFrames_;
      Take(heldBytes_.data(), static_cast<int>(heldBytes_.size()), f.early, false);
      return true;
    }
    if (held_ == Held::kCopyMaybe) {
      CopyProven(-1);
      held_ = Held::kCopyLikely;
    }
    NoteDrop(Drop::kCopy, f.length, p[0]);
    return true;
  }
  // Something else came behind it: it was not the reply. A frame behind one
  // that came before the reply could is judged as early as that one.
  behindEarly_ = held_ == Held::kEarly && f.early;
  switch (held_) {
    case Held::kEcho: echo_ = Echo::kEchoes; break;
    case Held::kCopyMaybe:
    case Held::kCopyLikely:
      for (int i = 0; i < heldUncounted_; ++i) CopyProven(heldRecent_);
      break;
    default: break;
  }
  DropHeld();
  return false;
}

void RtuLine::JudgeAnswer(const Seen& f) {
  const uint8_t* p = pending_.data();
  const int copy = CopyOf(p, f.length, f.at);
  const int again = RecentIndex(p, f.length, f.at, false, true);
  // An early frame that something could have made stale: a late answer due
  // or behind one held, the same request's last reply on a line with
  // copies, or, on a line that has shown line time, any time-out of its
  // unit since it last answered. Without any of them it can only be the
  // reply of a peer without line time.
  const bool stale = LateDue(p[0], f.at) || behindEarly_ || (again >= 0 && CarriesCopies()) ||
                     (LineTimeShown() && (lastTimedOut_ || LateOf(p[0])));
  const bool earlyHold = f.early && !WithoutLineTime() && stale;
  // Another request's reply again, before this one's could come: a copy,
  // on a line whose last reply came in time and that never brought a reply
  // before a real line could (a peer without line time answers this early).
  // Time alone proves no copies: it tells how many a reply has.
  const bool earlyCopy = copy >= 0 && f.early && timedRun_ > 0 && !instantSeen_;
  if (earlyCopy) CopyCounted(copy);
  // Held also on a quiet port once two replies in a row came in time: a
  // peer without line time that was slow once does not pay for it.
  const bool heldAnyway = earlyCopy && timedRun_ >= 2;
  if (copy >= 0 && (heldAnyway || CarriesCopies() || (!KnownQuiet() && !WithoutLineTime()))) {
    Hold(f, CarriesCopies() || earlyHold ? Held::kCopyLikely : Held::kCopyMaybe, copy);
    return;
  }
  if (earlyHold) {
      Hold(f, Held::kEarly, -1);
    heldPlain_ = copy == -1 && again == -1;
    return;
  }
  Take(p, f.length, f.early, copy == -1 && again == -1);
}

void RtuLine::JudgeOther(const Seen& f) {
  const uint8_t* p = pending_.data();
  ++extraFrames_;
  // A recent reply's bytes that cannot answer this request are a copy
  // whenever they come.
  const int recent = RecentIndex(p, f.length, f.at, false, false);
  if (recent >= 0) {
    copyDropped_ = recent;
    NoteDrop(Drop::kCopy, f.length, p[0]);
    return;
  }
  // The late answer of another unit the master waited for.
  if (Late* late = LateOf(p[0]); late && p[0] != request_[0] && LateMayCome(p[0], f.at)) {
    late->answered = true;
    brought_.lateSeen = true;
    NoteDrop(Drop::kLate, f.length, p[0]);
    return;
  }
  if (unfit_.empty()) {
    unfit_.assign(p, p + f.length);
    unfitEarly_ = f.early;
    damagedInTime_ = false;
    return;
  }
  NoteDrop(f.early ? Drop::kEarly : Drop::kForeign, f.length, p[0]);
}

void RtuLine::Hold(const Seen& f, Held as, int recent) {
  held_ = as;
  heldBytes_.assign(pending_.begin(), pending_.begin() + f.length);
  heldEarly_ = f.early;
  heldPlain_ = false;
  heldRecent_ = recent;
  heldSame_ = 0;
  heldInTime_ = f.early ? 0 : 1;
  heldUncounted_ = heldInTime_;
  ++extraFrames_;
}

void RtuLine::DropHeld() {
  const Drop why = held_ == Held::kEcho ? Drop::kEcho : held_ == Held::kEarly ? Drop::kEarly : Drop::kCopy;
  NoteDrop(why, static_cast<int>(heldBytes_.size()), heldBytes_.empty() ? 0 : heldBytes_[0]);
  held_ = Held::kNone;
}

void RtuLine::NoteDrop(Drop why, int length, uint8_t unit) { dropped_.push_back({why, length, unit}); }

void RtuLine::Take(const uint8_t* bytes, int length, bool early, bool plain) {
  replyEarly_ = early;
  replyPlain_ = plain;
  replyTaken_ = true;
  // A reply to a read or a multiple write with nothing before it: the line
  // does not echo (an echo crosses before any reply). Unless it came so
  // early that it may have been on its way before the request: a late
  // answer or a copy.
  const bool stale = early && (!plain || lastTimedOut_ || LateDue(bytes[0], sentAt_) || CarriesCopies());
  if (frames_ == 1 && !skippedAny_ && !stale && !AnsweredWithRequest()) echo_ = Echo::kNoEcho;
  if (!unfit_.empty()) NoteDrop(unfitEarly_ ? Drop::kEarly : Drop::kForeign, static_cast<int>(unfit_.size()), unfit_[0]);
  Decided(Step::Kind::kReply, bytes, length);
}

RtuLine::Step RtuLine::Decided(Step::Kind kind, const uint8_t* bytes, int length) {
  if (bytes != frame_.data()) frame_.assign(bytes, bytes + length);
  decided_ = true;
  decision_ = Step();
  decision_.kind = kind;
  return decision_;
}

RtuLine::Step RtuLine::Final() {
  if (held_ != Held::kNone) {
    // Held alone to the time-out. A possible copy, on a port not known to
    // carry copies: the reply, unless it came before the reply could on a
    // port that has shown line time. A frame before the reply could
    // come that is no recent reply, from a unit whose request has not timed
    // out since it last answered: a peer without line time (a stale answer
    // needs a time-out before it).
    const bool early = held_ == Held::kEarly && heldPlain_ && !lastTimedOut_ && !LateOf(heldBytes_[0]);
    const bool copy = held_ == Held::kCopyMaybe && (heldInTime_ > 0 || !LineTimeShown());
    if (copy || early) {
      earlyAlone_ = early;
      held_ = Held::kNone;
      --extraFrames_;
      Take(heldBytes_.data(), static_cast<int>(heldBytes_.size()), heldEarly_, false);
      return decision_;
    }
    DropHeld();
  }
  if (!unfit_.empty()) return Decided(Step::Kind::kCheck, unfit_.data(), static_cast<int>(unfit_.size()));
  decided_ = true;
  decision_ = Step();
  decision_.kind = cut_ ? Step::Kind::kCutShort : Step::Kind::kTimedOut;
  return decision_;
}

// ---- what the port learns ----

void RtuLine::End(Failure failure, Clock::time_point at) {
  const uint8_t unit = request_.empty() ? 0 : request_[0];
  if (failure == Failure::kNone && replyTaken_) {
    // Frames dropped as copies with the reply behind them were copies:
    // counted before the reply is recorded, which moves a full list of
    // recent replies on and with it the index the copy was found at.
    if (copyDropped_ >= 0) CopyProven(copyDropped_);
    RecordReply(at);
    brought_.late.erase(std::remove_if(brought_.late.begin(), brought_.late.end(),
                                       [unit](const Late& l) { return l.unit == unit; }),
                        brought_.late.end());
    if (!replyEarly_) {
      instantRun_ = 0;
      if (++timedRun_ >= kTimedRun) lineTime_ = LineTime::kShown;
    } else if ((replyPlain_ || earlyAlone_) && !lastTimedOut_) {
      instantSeen_ = true;
      timedRun_ = 0;
      if (++instantRun_ >= kInstantRun) lineTime_ = LineTime::kNone;
    } else if (!lastTimedOut_) {
      timedRun_ = 0;  // an early reply ends a run of replies in time
    }
  }
  if (extraFrames_ > 0) {
    brought_.quietRun = 0;
  } else if (failure == Failure::kNone) {
    brought_.quietRun = std::min(brought_.quietRun + 1, kQuietRun);
  }
  const bool timedOut = failure == Failure::kTimedOut || failure == Failure::kCutShort;
  // Nothing at all after a read or a multiple write: an echoing line would
  // have brought the request back. Not on a port that has shown its echo:
  // the wiring does not change while the port is open, and a machine too
  // busy to see the echo within the time-out would otherwise take every
  // later write's echo for its reply.
  if (failure == Failure::kTimedOut && !anyBytes_ && request_.size() > 1 && !AnsweredWithRequest() &&
      echo_ == Echo::kUnknown)
    echo_ = Echo::kNoEcho;
  if (timedOut && !request_.empty()) NoteLate(unit, at);
  lastTimedOut_ = timedOut;
  brought_.sinceCopy = std::min(brought_.sinceCopy + 1, kCopiesFade);
}

void RtuLine::NoteLate(uint8_t unit, Clock::time_point at) {
  Late* late = LateOf(unit);
  // Silent through the whole wait for its late answer and through this
  // time-out: it is not waited for again until it answers.
  const bool silent = late && at >= late->until && !late->heard && !late->answered;
  if (!late) {
    if (static_cast<int>(brought_.late.size()) >= kLateUnits) brought_.late.erase(brought_.late.begin());
    brought_.late.push_back({});
    late = &brought_.late.back();
  }
  late->unit = unit;
  late->until = at + timeout_;
  late->answered = false;
  late->heard = false;
  late->silent = late->silent || silent;
}

void RtuLine::RecordReply(Clock::time_point at) {
  if (static_cast<int>(brought_.recent.size()) >= kRecentReplies) brought_.recent.erase(brought_.recent.begin());
  Reply r;
  r.bytes = frame_;
  r.request.assign(request_.begin(), request_.begin() + std::min<size_t>(kRequestHead, request_.size()));
  r.at = at;
  brought_.recent.push_back(std::move(r));
}

int RtuLine::RecentIndex(const uint8_t* bytes, int length, Clock::time_point at, bool tail, bool thisRequest) const {
  for (size_t i = 0; i < brought_.recent.size(); ++i) {
    const Reply& r = brought_.recent[i];
    const int n = static_cast<int>(r.bytes.size());
    if (n == 0 || at - r.at > kKeptFor) continue;
    if (tail ? n > length : n != length) continue;
    if (std::memcmp(r.bytes.data(), bytes + length - n, static_cast<size_t>(n)) != 0) continue;
    if (thisRequest && !IsThisRequest(r)) continue;
    return static_cast<int>(i);
  }
  return -1;
}

bool RtuLine::IsThisRequest(const Reply& r) const {
  return r.request.size() <= request_.size() &&
         std::memcmp(r.request.data(), request_.data(), r.request.size()) == 0;
}

int RtuLine::CopyOf(const uint8_t* bytes, int length, Clock::time_point at) const {
  // The latest reply to another request with these bytes: copies of alike
  // replies are counted against it.
  int found = -1;
  for (size_t i = brought_.recent.size(); i-- > 0;) {
    const Reply& r = brought_.recent[i];
    if (r.bytes.size() != static_cast<size_t>(length) || at - r.at > kKeptFor || IsThisRequest(r)) continue;
    if (std::memcmp(r.bytes.data(), bytes, r.bytes.size()) != 0) continue;
    // A reply that has had as many copies as the line brings has none to
    // come.
    if (CopiesKnown() && r.copies >= brought_.mostCopies) return found == -1 ? kNoCopyLeft : found;
    return static_cast<int>(i);
  }
  return found;
}

void RtuLine::CopyProven(int recent) {
  brought_.copySeen = true;
  brought_.sinceCopy = 0;
  CopyCounted(recent);
}

void RtuLine::CopyCounted(int recent) {
  if (recent < 0 || recent >= static_cast<int>(brought_.recent.size())) return;
  Reply& r = brought_.recent[static_cast<size_t>(recent)];
  if (r.copies++ == 0) brought_.copiedReplies = std::min(brought_.copiedReplies + 1, kCopiesKnownAfter);
  brought_.mostCopies = std::max(brought_.mostCopies, r.copies);
}

RtuLine::Late* RtuLine::LateOf(int unit) {
  for (Late& l : brought_.late)
    if (l.unit == unit) return &l;
  return nullptr;
}

const RtuLine::Late* RtuLine::LateOf(int unit) const { return const_cast<RtuLine*>(this)->LateOf(unit); }

bool RtuLine::LateDue(int unit, Clock::time_point at) const {
  const Late* late = LateOf(unit);
  return late && !late->answered && at <= late->until;
}

bool RtuLine::LateMayCome(int unit, Clock::time_point at) const {
  const Late* late = LateOf(unit);
  return late && !late->answered && at - late->until <= kKeptFor;
}

void RtuLine::Drained(const uint8_t* bytes, int count, Clock::time_point at) {
  if (count <= 0) return;
  // An answer that came after its time-out is no copy.
  bool late = false;
  for (Late& l : brought_.late) {
    if (!l.answered && at - l.until < kKeptFor) {
      l.answered = true;
      late = true;
    }
  }
  if (late) {
    brought_.lateSeen = true;
    return;
  }
  // Otherwise, between transactions the line carries nothing of ours.
  brought_.quietRun = 0;
  // Each recent reply the drained bytes hold again: a copy, counted against
  // the latest reply with those bytes.
  for (int k = 0; k < count;) {
    int found = -1;
    for (size_t i = brought_.recent.size(); i-- > 0 && found < 0;) {
      const Reply& r = brought_.recent[i];
      const int n = static_cast<int>(r.bytes.size());
      if (n > 0 && k + n <= count && at - r.at <= kKeptFor &&
          std::memcmp(bytes + k, r.bytes.data(), static_cast<size_t>(n)) == 0)
        found = static_cast<int>(i);
    }
    if (found < 0) {
      ++k;
      continue;
    }
    CopyProven(found);
    k += static_cast<int>(brought_.recent[static_cast<size_t>(found)].bytes.size());
  }
}

RtuLine::Clock::time_point RtuLine::LateReplyUntil(uint8_t unit) const {
  const Late* late = LateOf(unit);
  return late && !late->silent && !late->answered ? late->until : Clock::time_point{};
}

bool RtuLine::EndsAFrame(const uint8_t* bytes, int length) {
  for (int start = 0; start + kShortestFrame <= length; ++start) {
    if (CrcEndsAt(bytes + start, length - start)) return true;
  }
  return false;
}

std::chrono::nanoseconds RtuLine::FastestReply(const Pace& pace, int requestChars, int replyChars) {
  // Baud clocks within the usual tolerance are a few percent apart.
  constexpr double kClockSlack = 0.97;
  const auto line = std::max(requestChars - 1, 0) * pace.requestCharacter + pace.sample +
                    std::max(replyChars - 1, 0) * pace.replyCharacter + pace.sample;
  return std::chrono::nanoseconds(static_cast<long long>(static_cast<double>(line.count()) * kClockSlack));
}

// ---- what outlives a close ----

RtuLine::Brought RtuLine::Keep(Clock::time_point at) const {
  Brought kept = brought_;
  kept.at = at;
  return kept;
}

void RtuLine::Restore(const Brought& brought, Clock::time_point now) {
  if (now - brought.at > kKeptFor) return;
  brought_ = brought;
}

}  // namespace tessivar
