// RtuLine: what one serial line has shown the RTU master, and the one rule
// that decides from it whether a frame read after a request is the reply.
//
// RTU replies carry no transaction id, so a frame is judged by when it came
// and by what it holds:
// - On a line that carries line time (every real serial line, and a pty
//   pair whose peer keeps it), nothing can answer before the request and a
//   reply could have crossed the line. A frame complete earlier is an echo,
//   a copy or a late answer to something else: it is dropped and the master
//   waits on within the read time-out. A later frame that passes the checks
//   is the reply, unless the line has lately carried copies of earlier
//   replies and the frame is such a copy (on a line that has shown none
//   yet, such a frame waits briefly for the reply that would follow a
//   copy).
// - On a line that carries none (a peer that answers as soon as it has the
//   request, as behind a pty pair), no frame is early: the first one that
//   passes the checks is the reply, taken at once, equal bytes or not.
// A line is taken to carry line time until it shows otherwise: a reply to
// this request that cannot be an echo, a copy or a late answer coming before
// it could have crossed, or the request's own bytes coming back before the
// request itself could have crossed.
// The request's own bytes are never the reply to a read or a multiple
// write; to functions 5, 6 and 8 (which a device answers with the request's
// bytes) they are, except for the first such frame on a line known to echo.
// An early one on a line not yet known either way is held until the reply
// behind an echo could have come (the line then echoes), and is the reply
// when nothing comes; reads teach a port whether it echoes.
//
// The masters the driver makes one after another on a port share the
// record of its device path (RtuLineOf), so what a line has shown outlives
// each of them. Nothing here reads the line or the clock.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace tessivar {

class RtuLine {
public:
  using Clock = std::chrono::steady_clock;

  // A frame read after the request, as the master saw it.
  struct Frame {
    const uint8_t* bytes = nullptr;
    int length = 0;
    // Sound CRC, and the unit and function (or its exception) of the request.
    bool sound = false;
    // Complete before the request and a reply of its length could have
    // crossed the line; before the request alone could have.
    bool early = false;
    bool beforeRequestCrossed = false;
    Clock::time_point at;
  };
  enum class Verdict {
    kReply,  // the reply: the master checks it and is done
    kEarly,  // came before the reply could have: dropped
    kEcho,   // the request's own bytes: dropped
    kCopy,   // a copy of an earlier reply: dropped
    // Held until the reply behind it could have come, and the reply when
    // nothing comes by then: the request's bytes (functions 5, 6, 8) early
    // on a line not known to echo nor to lack line time; a copy of another
    // request's reply, in time to be the reply, on a line that has shown
    // no copies yet.
    kMaybeEcho,
    kMaybeCopy,
  };

  // A request goes out: its bytes (CRC included).
  void Begin(const uint8_t* request, int length);
  Verdict Judge(const Frame& frame);
  // The transaction ended: with the reply taken (`reply` not null), or with
  // a failure (a time-out when `timedOut`), at `at`; `timeoutMs` is the read
  // time-out.
  void End(const uint8_t* reply, int length, bool timedOut, Clock::time_point at, int timeoutMs);
  // The frame held was followed by the reply: it was an echo or a copy.
  void HeldFollowed();
  // The frame held was taken: nothing followed it in time.
  void HeldTaken();
  // Bytes found waiting on the line before a request (`count` of them, the
  // first of which are in `bytes`, as many as a frame holds).
  void Drained(const uint8_t* bytes, int count);
  // Until when the next request to `unit` waits for a late reply of its
  // last one to come and be dropped (the past when none is outstanding).
  Clock::time_point LateReplyUntil(uint8_t unit) const;

  bool KnownWithoutLineTime() const { return withoutLineTime_; }
  bool KnownToEcho() const { return echoes_; }

  // Held by the master for a whole transaction.
  std::mutex lock;

private:
  static constexpr size_t kRequestHead = 6;   // unit, function, address, quantity
  static constexpr int kRecentReplies = 4;
  static constexpr auto kRecentFor = std::chrono::seconds(1);
  // Transactions without a copy on the line after which it counts as
  // carrying none.
  static constexpr int kQuietRun = 3;
  static constexpr int kMaxFrame = 256;

  struct Reply {
    uint8_t bytes[kMaxFrame] = {};
    int length = 0;
    uint8_t request[kRequestHead] = {};
    Clock::time_point at;
  };

  bool IsRequestBytes(const Frame& frame) const;
  // The frame holds the bytes of a recent reply to another request (or to
  // any request).
  bool IsCopy(const Frame& frame, bool ofThisRequestToo) const;
  bool RepliesWithTheRequest() const;
  // A copy came (in this transaction, or waited on the line before it).
  Verdict SawCopy() {
    sinceCopy_ = 0;
    copiesSeen_ = true;
    copySeen_ = true;
    return Verdict::kCopy;
  }

  uint8_t request_[kMaxFrame] = {};
  int requestLength_ = 0;
  // This transaction's frames so far.
  bool echoSeen_ = false;
  bool copySeen_ = false;
  bool heldTaken_ = false;  // an echo's bytes were taken as the reply
  Verdict held_ = Verdict::kReply;  // what this transaction holds, if anything

  bool withoutLineTime_ = false;
  bool echoes_ = false;
  // Transactions since the last copy (or since the first request), and
  // whether the line has ever carried one.
  int sinceCopy_ = 0;
  bool copiesSeen_ = false;
  Reply recent_[kRecentReplies];
  int nextRecent_ = 0;
  // The unit whose reply did not come in time, and until when the next
  // request to it waits.
  int lateUnit_ = -1;
  Clock::time_point waitUntil_;
};

// The record of the line at `path`, made on first use; an empty path (a
// line in memory) gets a record of its own.
std::shared_ptr<RtuLine> RtuLineOf(const std::string& path);

}  // namespace tessivar
