#include "driver/modbus/rtu_line.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace tessivar {
namespace {

// Functions a device answers with the request's own bytes.
constexpr uint8_t kWriteSingleCoil = 5;
constexpr uint8_t kWriteSingleRegister = 6;
constexpr uint8_t kDiagnostics = 8;

}  // namespace

void RtuLine::Begin(const uint8_t* request, int length) {
  requestLength_ = std::clamp(length, 0, kMaxFrame);
  std::memcpy(request_, request, static_cast<size_t>(requestLength_));
  echoSeen_ = false;
  copySeen_ = false;
  heldTaken_ = false;
  held_ = Verdict::kReply;
}

bool RtuLine::RepliesWithTheRequest() const {
  const uint8_t function = requestLength_ > 1 ? request_[1] : 0;
  return function == kWriteSingleCoil || function == kWriteSingleRegister || function == kDiagnostics;
}

bool RtuLine::IsRequestBytes(const Frame& frame) const {
  return frame.length == requestLength_ && std::memcmp(frame.bytes, request_, static_cast<size_t>(frame.length)) == 0;
}

bool RtuLine::IsCopy(const Frame& frame, bool ofThisRequestToo) const {
  for (const Reply& r : recent_) {
    if (r.length != frame.length || frame.at - r.at > kRecentFor) continue;
    if (std::memcmp(r.bytes, frame.bytes, static_cast<size_t>(r.length)) != 0) continue;
    if (ofThisRequestToo || std::memcmp(r.request, request_, kRequestHead) != 0) return true;
  }
  return false;
}

RtuLine::Verdict RtuLine::Judge(const Frame& frame) {
  if (IsRequestBytes(frame)) {
    // Nothing on a line with line time comes back before it has crossed.
    if (frame.beforeRequestCrossed) withoutLineTime_ = true;
    // A read or multiple write is never answered with its request.
    if (!RepliesWithTheRequest()) {
      echoes_ = true;
      echoSeen_ = true;
      return Verdict::kEcho;
    }
    // The request's bytes again after its echo: the line echoes.
    if (echoSeen_) {
      echoes_ = true;
      return Verdict::kReply;
    }
    // What comes first on an echoing line is the echo.
    if (echoes_) {
      echoSeen_ = true;
      return Verdict::kEcho;
    }
    if (withoutLineTime_ || !frame.early) return Verdict::kReply;
    // Early on a line not known either way: the echo of a line with line
    // time, or the reply of a peer without (by time they cannot be told
    // apart once a busy peer answers later than the request takes on the
    // wire). The reply behind an echo would come soon.
    echoSeen_ = true;
    held_ = Verdict::kMaybeEcho;
    return held_;
  }
  // A recent reply's bytes that cannot answer this request (another unit
  // or function) are a copy, whenever they come.
  if (!frame.sound && IsCopy(frame, true)) {
    return SawCopy();
  }
  if (withoutLineTime_) return Verdict::kReply;
  if (!frame.sound) return frame.early ? Verdict::kEarly : Verdict::kReply;
  if (frame.early) {
    // An early frame with the bytes of a recent reply is a copy, unless the
    // line has carried none for a while (nor since it was first used): then
    // it is the reply of a peer without line time, the same as an earlier.
    if (sinceCopy_ < kQuietRun && IsCopy(frame, true)) {
      return SawCopy();
    }
    // This request's reply, and no echo, copy or late reply, before it could
    // have crossed: the line carries no line time.
    withoutLineTime_ = true;
    return Verdict::kReply;
  }
  // Later, on a line that has lately carried copies: the same request is
  // answered with the same bytes, so only a copy of another request's reply
  // can be told. On a line that has never shown one, such a frame waits for
  // the reply that would follow a copy; without one, it is the reply (two
  // requests answered alike).
  if (sinceCopy_ < kQuietRun && IsCopy(frame, false)) {
    if (!copiesSeen_ && held_ != Verdict::kMaybeCopy) {
      held_ = Verdict::kMaybeCopy;
      return held_;
    }
    return SawCopy();
  }
  return Verdict::kReply;
}

void RtuLine::End(const uint8_t* reply, int length, bool timedOut, Clock::time_point at, int timeoutMs) {
  if (reply && length > 0 && length <= kMaxFrame) {
    Reply& r = recent_[nextRecent_];
    nextRecent_ = (nextRecent_ + 1) % kRecentReplies;
    std::memcpy(r.bytes, reply, static_cast<size_t>(length));
    r.length = length;
    std::memcpy(r.request, request_, std::min<size_t>(kRequestHead, static_cast<size_t>(requestLength_)));
    r.at = at;
  }
  if (timedOut && requestLength_ > 0) {
    lateUnit_ = request_[0];
    waitUntil_ = at + std::chrono::milliseconds(timeoutMs);
  }
  if (!copySeen_ && sinceCopy_ < kQuietRun) ++sinceCopy_;
}

void RtuLine::HeldFollowed() {
  if (held_ == Verdict::kMaybeEcho) echoes_ = true;
  if (held_ == Verdict::kMaybeCopy) SawCopy();
}

void RtuLine::HeldTaken() { heldTaken_ = held_ == Verdict::kMaybeEcho; }

void RtuLine::Drained(const uint8_t* bytes, int count) {
  if (count <= 0) return;
  // The last request's bytes once more behind the ones that could have been
  // its echo and were taken as its reply: they were the echo, these the
  // reply of a slow device.
  if (heldTaken_ && count == requestLength_ && std::memcmp(bytes, request_, static_cast<size_t>(count)) == 0) {
    echoes_ = true;
    return;
  }
  // Otherwise, between transactions the line carries nothing of ours: what
  // waits there is a copy or a late answer.
  SawCopy();
}

RtuLine::Clock::time_point RtuLine::LateReplyUntil(uint8_t unit) const {
  return lateUnit_ == unit ? waitUntil_ : Clock::time_point{};
}

std::shared_ptr<RtuLine> RtuLineOf(const std::string& path) {
  if (path.empty()) return std::make_shared<RtuLine>();
  static std::mutex lock;
  static std::map<std::string, std::shared_ptr<RtuLine>> lines;
  std::lock_guard<std::mutex> guard(lock);
  std::shared_ptr<RtuLine>& line = lines[path];
  if (!line) line = std::make_shared<RtuLine>();
  return line;
}

}  // namespace tessivar
