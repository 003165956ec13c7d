#pragma once

#include <chrono>
#include <utility>
#include <vector>

#include "base/manual_queue.h"

namespace tovrane::test {

// A queue on virtual time that a test can hold: while held, what is posted waits, so the test
// can act while work is queued there; release() lets it run in the order it came.
class HoldableQueue final : public TaskQueue {
 public:
  explicit HoldableQueue(VirtualTime& time) : queue_(time) {}

  void post(Task task) override {
    if (held_) {
      waiting_.push_back(std::move(task));
    } else {
      queue_.post(std::move(task));
    }
  }
  void postAfter(std::chrono::nanoseconds delay, Task task) override {
    queue_.postAfter(delay, std::move(task));
  }
  void runSync(Task task) override { queue_.runSync(std::move(task)); }
  bool isCurrent() const override { return queue_.isCurrent(); }

  void hold() { held_ = true; }
  void release() {
    held_ = false;
    for (auto& task : std::exchange(waiting_, {})) queue_.post(std::move(task));
  }
  std::size_t waiting() const { return waiting_.size(); }

 private:
  ManualQueue queue_;
  bool held_ = false;
  std::vector<Task> waiting_;
};

}  // namespace tovrane::test
