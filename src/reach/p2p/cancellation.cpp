#include "reach/p2p/cancellation.h"

namespace tovrane {

void Cancellation::cancel() {
  std::lock_guard lock(mutex_);
  if (cancelled_) return;
  cancelled_ = true;
  changed_.notify_all();
  if (waker_) waker_();
}

bool Cancellation::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

bool Cancellation::pause(std::chrono::nanoseconds duration) {
  std::unique_lock lock(mutex_);
  // The steady clock: a wall clock set back must not stretch the pause.
  changed_.wait_until(lock, std::chrono::steady_clock::now() + duration,
                      [this] { return cancelled_; });
  return !cancelled_;
}

void Cancellation::setWaker(std::function<void()> waker) {
  std::lock_guard lock(mutex_);
  waker_ = std::move(waker);
  if (cancelled_ && waker_) waker_();
}

}  // namespace tovrane
