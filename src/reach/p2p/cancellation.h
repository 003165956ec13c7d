#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace tovrane {

// A one-way stop signal for blocking work on another thread: pauses wait on it, and a transfer in
// progress registers a waker that interrupts its poll.
class Cancellation {
 public:
  void cancel();
  bool cancelled() const;
  // Waits for `duration` or until cancelled; false when cancelled.
  bool pause(std::chrono::nanoseconds duration);
  // Called at cancel(), and at once when already cancelled; cleared with an empty function. The
  // waker runs under the lock, so clearing it guarantees it no longer runs.
  void setWaker(std::function<void()> waker);

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool cancelled_ = false;
  std::function<void()> waker_;
};

}  // namespace tovrane
