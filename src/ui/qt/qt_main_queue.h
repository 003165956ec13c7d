#pragma once

#include "base/task_queue.h"

namespace tovrane {

// The main queue of the application: tasks run on the Qt GUI thread, between its events. Needs
// the QApplication to exist for as long as tasks are posted.
class QtMainQueue final : public MainQueue {
 public:
  void post(Task task) override;
  void postAfter(std::chrono::nanoseconds delay, Task task) override;
  void runSync(Task task) override;
  bool isCurrent() const override;
};

}  // namespace tovrane
