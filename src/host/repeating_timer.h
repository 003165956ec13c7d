#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace tovrane {

class TaskQueue;

// A timer that runs its tick on a queue every interval, the first time one interval after it is
// made, until it is invalidated or destroyed. The queue must outlive the ticks already posted.
class RepeatingTimer {
 public:
  RepeatingTimer(TaskQueue& queue, std::chrono::nanoseconds interval, std::function<void()> tick);
  ~RepeatingTimer();
  RepeatingTimer(const RepeatingTimer&) = delete;
  RepeatingTimer& operator=(const RepeatingTimer&) = delete;

  // No tick runs after this returns on the timer's queue.
  void invalidate();

 private:
  struct State;
  static void arm(const std::shared_ptr<State>& state);
  std::shared_ptr<State> state_;
};

}  // namespace tovrane
