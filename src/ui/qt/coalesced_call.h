#pragma once

#include <QTimer>
#include <chrono>
#include <functional>
#include <utility>

namespace tovrane {

// Runs an action once, a short delay after the first of a burst of requests. The host's state
// changes twice within a millisecond for each phone that connects and goes again; shown once, the
// burst costs one layout instead of one per change. GUI thread only.
class CoalescedCall {
 public:
  CoalescedCall(std::chrono::milliseconds delay, std::function<void()> action)
      : action_(std::move(action)) {
    timer_.setSingleShot(true);
    timer_.setInterval(delay);
    QObject::connect(&timer_, &QTimer::timeout, [this] { action_(); });
  }

  void request() {
    if (!timer_.isActive()) timer_.start();
  }

 private:
  std::function<void()> action_;
  QTimer timer_;
};

}  // namespace tovrane
