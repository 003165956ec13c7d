#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "base/manual_clock.h"
#include "base/task_queue.h"

namespace tovrane {

class ManualQueue;

// Virtual time shared by the ManualQueues built on it. Nothing runs until the test calls
// runUntilIdle() or advance(); then tasks of every queue run on the calling thread in the
// order they fall due (ties in posting order), and the clock is moved to each task's due time.
// Tasks may be posted from any thread. The queues must go before their VirtualTime.
class VirtualTime {
 public:
  VirtualTime();
  ~VirtualTime();
  VirtualTime(const VirtualTime&) = delete;
  VirtualTime& operator=(const VirtualTime&) = delete;

  ManualClock& clock() { return clock_; }

  // Runs everything due now, including tasks those tasks post for now.
  void runUntilIdle();
  // Moves time forward by delta, running every task that falls due on the way.
  void advance(std::chrono::nanoseconds delta);
  void advanceSeconds(double seconds);
  // Tasks not yet run, on all queues.
  std::size_t pendingCount() const;

 private:
  friend class ManualQueue;
  // Due time on the clock's uptime, then posting order: the order tasks run in.
  using Key = std::pair<std::chrono::nanoseconds, std::uint64_t>;
  struct Entry {
    ManualQueue* queue;
    Task task;
  };
  void schedule(ManualQueue* queue, std::chrono::nanoseconds delay, Task task);
  void forget(ManualQueue* queue);
  bool runNextDueBy(std::chrono::nanoseconds limit);

  ManualClock clock_;
  mutable std::mutex mutex_;
  std::map<Key, Entry> entries_;
  std::uint64_t nextOrder_ = 0;
};

// A queue on virtual time for tests; also usable as the main queue. Destroying it drops the
// tasks it still has pending.
class ManualQueue final : public MainQueue {
 public:
  explicit ManualQueue(VirtualTime& time);
  ~ManualQueue() override;

  void post(Task task) override;
  void postAfter(std::chrono::nanoseconds delay, Task task) override;
  // Runs inline on the caller's thread, with this queue counted as current.
  void runSync(Task task) override;
  bool isCurrent() const override;

  VirtualTime& time() { return time_; }

 private:
  friend class VirtualTime;
  void runAsCurrent(const Task& task);

  VirtualTime& time_;
};

}  // namespace tovrane
