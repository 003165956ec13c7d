/*
 * Runs a tick over and over by a chain of one-shot tasks: each task shares ownership of the state,
 * posts its successor and then ticks. Destroying the timer only clears a flag, which ends the
 * chain when the pending task next looks at it.
 */
#include "host/repeating_timer.h"

#include <atomic>
#include <utility>

#include "base/task_queue.h"

namespace tovrane {

struct RepeatingTimer::State {
  State(TaskQueue& queue, std::chrono::nanoseconds interval, std::function<void()> tick)
      : queue(queue), interval(interval), tick(std::move(tick)) {}

  TaskQueue& queue;
  std::chrono::nanoseconds interval;
  std::function<void()> tick;
  std::atomic<bool> valid{true};
};

RepeatingTimer::RepeatingTimer(TaskQueue& queue, std::chrono::nanoseconds interval,
                               std::function<void()> tick)
    : state_(std::make_shared<State>(queue, interval, std::move(tick))) {
  arm(state_);
}

RepeatingTimer::~RepeatingTimer() { invalidate(); }

void RepeatingTimer::invalidate() { state_->valid = false; }

void RepeatingTimer::arm(const std::shared_ptr<State>& state) {
  state->queue.postAfter(state->interval, [state] {
    if (!state->valid) return;
    // Re-armed first, so a tick that invalidates the timer also stops the next one.
    arm(state);
    // The captured pointer keeps the state alive even if this tick destroys the timer.
    state->tick();
  });
}

}  // namespace tovrane
