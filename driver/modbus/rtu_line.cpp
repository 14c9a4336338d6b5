#include "driver/modbus/rtu_line.h"

#include <algorithm>
#include <cstring>

namespace tessivar {
namespace {

// Functions a device answers with the request's own bytes.
constexpr uint8_t kWriteSingleCoil = 5;
constexpr uint8_t kWriteSingleRegister = 6;
constexpr uint8_t kDiagnostics = 8;

bool AnswersWithRequest(uint8_t function) {
  return function == kWriteSingleCoil || function == kWriteSingleRegister || function == kDiagnostics;
}

}  // namespace

void RtuLine::Begin(const uint8_t* request, int length) {
  requestLength_ = std::clamp(length, 0, kMaxFrame);
  std::memcpy(request_, request, static_cast<size_t>(requestLength_));
  frames_ = 0;
  held_ = Verdict::kReply;
  heldEarly_ = false;
  echoDropped_ = false;
  copyDropped_ = false;
  extraFrames_ = 0;
  replyEarly_ = false;
  replyPlain_ = false;
}

bool RtuLine::AnsweredWithRequest() const { return requestLength_ > 1 && AnswersWithRequest(request_[1]); }

bool RtuLine::WantsEchoProbe(uint8_t function) const {
  return echo_ == Echo::kUnknown && AnswersWithRequest(function);
}

bool RtuLine::IsRequestBytes(const Frame& frame) const {
  return frame.length == requestLength_ && std::memcmp(frame.bytes, request_, static_cast<size_t>(frame.length)) == 0;
}

RtuLine::Recent RtuLine::RecentReplyOf(const uint8_t* bytes, int length, Clock::time_point at, bool prefix) const {
  Recent found = Recent::kNone;
  for (const Reply& r : recent_) {
    if (r.length == 0 || at - r.at > kRecentFor) continue;
    if (prefix ? r.length > length : r.length != length) continue;
    if (std::memcmp(r.bytes, bytes, static_cast<size_t>(r.length)) != 0) continue;
    if (std::memcmp(r.request, request_, kRequestHead) != 0) return Recent::kOtherRequest;
    found = Recent::kThisRequest;
  }
  return found;
}

RtuLine::Verdict RtuLine::Judge(const Frame& frame) {
  // A frame behind the one held shows what that one was.
  if (held_ == Verdict::kEcho) echo_ = Echo::kEchoes;
  if (held_ == Verdict::kCopy) CopyProven();
  held_ = Verdict::kReply;
  ++frames_;

  if (IsRequestBytes(frame)) {
    // A read or a multiple write is never answered with its request.
    if (!AnsweredWithRequest()) {
      echo_ = Echo::kEchoes;
      echoDropped_ = true;
      return Verdict::kEcho;
    }
    // Functions 5, 6 and 8: the reply on a line without echo, or behind the
    // echo; the first of them on a line whose echo is not known waits for
    // a second.
    if (echo_ == Echo::kNoEcho || echoDropped_) {
      if (echoDropped_) echo_ = Echo::kEchoes;
      return Take(frame.early, false);
    }
    echoDropped_ = true;
    if (echo_ == Echo::kEchoes) return Verdict::kEcho;
    heldEarly_ = frame.early;
    return Hold(Verdict::kEcho);
  }
  ++extraFrames_;  // undone below when the frame is the reply
  const Recent recent = RecentReplyOf(frame.bytes, frame.length, frame.at, false);
  if (!frame.sound) {
    // A recent reply's bytes that cannot answer this request (another unit
    // or function) are a copy whenever they come.
    if (recent != Recent::kNone) {
      copyDropped_ = true;
      return Verdict::kCopy;
    }
    return Verdict::kForeign;
  }
  if (recent == Recent::kOtherRequest) {
    if (CarriesCopies()) {
      copyDropped_ = true;
      return Verdict::kCopy;
    }
    if (!KnownQuiet() && !WithoutLineTime()) {
      heldEarly_ = frame.early;
      return Hold(Verdict::kCopy);
    }
  }
  // The same request's last reply again: before it could have crossed a
  // line that carries copies, a copy.
  if (recent == Recent::kThisRequest && frame.early && CarriesCopies() && !WithoutLineTime()) {
    copyDropped_ = true;
    return Verdict::kCopy;
  }
  --extraFrames_;
  TakenFirst();
  return Take(frame.early, recent == Recent::kNone);
}

bool RtuLine::TakeHeld() {
  // The request's bytes alone, on a line whose echo is not known: the echo
  // of a device that said nothing, or its reply. Never a success.
  if (held_ != Verdict::kCopy) return false;
  held_ = Verdict::kReply;
  --extraFrames_;
  TakenFirst();
  Take(heldEarly_, true);
  return true;
}

void RtuLine::End(const uint8_t* reply, int length, Failure failure, Clock::time_point at, int timeoutMs) {
  if (reply && length > 0 && length <= kMaxFrame) {
    Reply& r = recent_[nextRecent_];
    nextRecent_ = (nextRecent_ + 1) % kRecentReplies;
    std::memcpy(r.bytes, reply, static_cast<size_t>(length));
    r.length = length;
    std::memcpy(r.request, request_, std::min<size_t>(kRequestHead, static_cast<size_t>(requestLength_)));
    r.at = at;
    // Frames dropped as copies with the reply behind them were copies.
    if (copyDropped_) CopyProven();
    // No real line brings a reply this early; one that came no earlier
    // than a real line could bring it shows the line may have line time.
    if (!replyEarly_) {
      instantRun_ = 0;
    } else if (replyPlain_ && !lastTimedOut_) {
      instantRun_ = std::min(instantRun_ + 1, kInstantRun);
    }
  }
  if (extraFrames_ > 0) {
    quietRun_ = 0;
  } else if (reply) {
    quietRun_ = std::min(quietRun_ + 1, kQuietRun);
  }
  const bool timedOut = failure == Failure::kTimedOut || failure == Failure::kCutShort;
  // Nothing at all after a read or a multiple write: an echoing line would
  // have brought the request back.
  if (failure == Failure::kTimedOut && frames_ == 0 && requestLength_ > 1 && !AnsweredWithRequest())
    echo_ = Echo::kNoEcho;
  if (timedOut && requestLength_ > 0) {
    lateUnit_ = request_[0];
    lateUntil_ = at + std::chrono::milliseconds(timeoutMs);
  }
  lastTimedOut_ = timedOut;
  sinceCopy_ = std::min(sinceCopy_ + 1, kCopiesFade);
}

void RtuLine::Drained(const uint8_t* bytes, int count, Clock::time_point at) {
  if (count <= 0) return;
  // An answer that came after its time-out is no copy.
  if (lateUnit_ >= 0 && at - lateUntil_ < kRecentFor) {
    lateUnit_ = -1;
    return;
  }
  // Otherwise, between transactions the line carries nothing of ours.
  quietRun_ = 0;
  if (RecentReplyOf(bytes, count, at, true) != Recent::kNone) CopyProven();
}

RtuLine::Clock::time_point RtuLine::LateReplyUntil(uint8_t unit) const {
  return lateUnit_ == unit ? lateUntil_ : Clock::time_point{};
}

}  // namespace tessivar
