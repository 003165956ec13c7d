#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "base/task_queue.h"
#include "base/uuid.h"

namespace tovrane {

// Relative movement of one phone not yet applied.
struct PendingMove {
  double dx = 0;
  double dy = 0;
  std::int64_t cursorSequence = 0;  // the largest sequence the movement covers

  bool operator==(const PendingMove&) const = default;
};

// Sums the phones' "move" deltas, which arrive on the host queue far more often than the main
// thread runs, and hands each phone's sum to one flush on the main queue. Each phone has its own
// sum, sequence and flush, so one phone's motion is never applied under another phone's lease
// and its sequence never shows up in another phone's "cursor" reply.
class RelativeMoveCoalescer {
 public:
  // Runs on the main queue with the movement taken for one phone; moves arriving meanwhile
  // schedule the next flush.
  using Flush = std::function<void(const Uuid& phone, PendingMove move)>;

  RelativeMoveCoalescer(TaskQueue& mainQueue, Flush flush);
  // Flushes still queued do nothing once the coalescer is gone.
  ~RelativeMoveCoalescer();
  RelativeMoveCoalescer(const RelativeMoveCoalescer&) = delete;
  RelativeMoveCoalescer& operator=(const RelativeMoveCoalescer&) = delete;

  // Any thread (the host queue). Adds the delta to the phone's pending movement and queues its
  // flush unless one is queued already. Non-finite deltas are ignored: false then.
  bool queueRelativeMove(const Uuid& phone, std::int64_t cursorSequence, double dx, double dy);
  // Drops the pending movement of a phone that has gone; its queued flush then has nothing.
  void forget(const Uuid& phone);

 private:
  using PhoneKey = std::array<std::uint8_t, 16>;
  // Shared with the queued flushes, which hold it weakly.
  struct State {
    Flush flush;
    std::mutex movementLock;  // guards pending; never held while flushing
    // A phone has an entry exactly while its flush is queued.
    std::map<PhoneKey, PendingMove> pending;
  };
  static void runFlush(const std::weak_ptr<State>& weak, const Uuid& phone);

  TaskQueue& mainQueue_;
  std::shared_ptr<State> state_;
};

}  // namespace tovrane
