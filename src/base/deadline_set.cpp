/*
 * Keeps pending tasks in a map sorted by due time and lets one queue timer stand for the earliest.
 * Adding an earlier deadline arms a further timer; a timer that fires runs what is due and arms
 * for the next entry if needed. Timers hold only a weak pointer to the shared state, so they do
 * not keep it alive once the set is gone.
 */
#include "base/deadline_set.h"

#include <algorithm>

namespace tovrane {

using std::chrono::nanoseconds;

struct DeadlineSet::State : std::enable_shared_from_this<State> {
  State(TaskQueue& q, const Clock& c) : queue(q), clock(c) {}

  void armFor(nanoseconds due) {
    // A timer armed before for a later time stays; when it falls due it runs what is due then.
    armedFor = due;
    queue.postAfter(due - clock.uptime(), [weak = weak_from_this(), due] {
      if (auto self = weak.lock()) self->runDue(due);
    });
  }

  void runDue(nanoseconds firedFor) {
    // A timer overtaken by an earlier one still fires. Clearing the mark only on a match keeps
    // such a firing from forgetting the timer armed for another time.
    if (armedFor == firedFor) armedFor.reset();
    for (;;) {
      const auto next = entries.begin();
      if (next == entries.end()) return;
      const nanoseconds due = next->first.first;
      if (due > clock.uptime()) {
        if (!armedFor || due < *armedFor) armFor(due);
        return;
      }
      // Taken out of the map before it runs, because the task may itself add or cancel deadlines;
      // the loop then looks up the first entry afresh.
      Task task = std::move(next->second);
      entries.erase(next);
      task();
    }
  }

  TaskQueue& queue;
  const Clock& clock;
  // By due time, then by the order they were added.
  std::map<std::pair<nanoseconds, std::uint64_t>, Task> entries;
  std::optional<nanoseconds> armedFor;
  std::uint64_t nextOrder = 1;
};

DeadlineSet::DeadlineSet(TaskQueue& queue, const Clock& clock)
    : state_(std::make_shared<State>(queue, clock)) {}

DeadlineSet::~DeadlineSet() = default;

DeadlineSet::Handle DeadlineSet::add(nanoseconds delay, Task task) {
  State& state = *state_;
  const Handle handle{state.clock.uptime() + std::max(delay, nanoseconds::zero()),
                      state.nextOrder++};
  state.entries.emplace(std::make_pair(handle.due, handle.order), std::move(task));
  if (!state.armedFor || handle.due < *state.armedFor) state.armFor(handle.due);
  return handle;
}

void DeadlineSet::cancel(Handle& handle) {
  // Orders start at 1, so 0 can only mean an empty handle.
  if (handle.order == 0) return;
  state_->entries.erase({handle.due, handle.order});
  handle = {};
}

std::size_t DeadlineSet::size() const { return state_->entries.size(); }

}  // namespace tovrane
