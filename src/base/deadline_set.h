#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "base/clock.h"
#include "base/task_queue.h"

namespace tovrane {

// Many deadlines on one queue behind a single queue timer, armed for the earliest of them. A
// deadline that is cancelled leaves nothing behind, where a queue timer would stay armed (and
// allocated) until it falls due. Use it on its queue only; tasks run on that queue in the order
// they fall due, ties in the order they were added. Deadlines count the queue's time (uptime).
class DeadlineSet {
 public:
  // Names one added deadline; a default one names none.
  struct Handle {
    std::chrono::nanoseconds due{};
    std::uint64_t order = 0;
  };

  DeadlineSet(TaskQueue& queue, const Clock& clock);
  ~DeadlineSet();
  DeadlineSet(const DeadlineSet&) = delete;
  DeadlineSet& operator=(const DeadlineSet&) = delete;

  // Runs task once `delay` has passed, unless it is cancelled first.
  Handle add(std::chrono::nanoseconds delay, Task task);
  // Drops the deadline; one that has run or was cancelled already is ignored.
  void cancel(Handle& handle);
  std::size_t size() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace tovrane
