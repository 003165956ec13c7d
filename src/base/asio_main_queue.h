#pragma once

#include <memory>

#include "base/task_queue.h"

namespace tovrane {

// The main queue before (or without) the Qt shell: an Asio loop run by the thread that calls run().
class AsioMainQueue final : public MainQueue {
 public:
  AsioMainQueue();
  ~AsioMainQueue() override;

  void post(Task task) override;
  void postAfter(std::chrono::nanoseconds delay, Task task) override;
  void runSync(Task task) override;
  bool isCurrent() const override;

  // Runs tasks on the calling thread until stop(); that thread becomes the main thread.
  void run();
  // Safe from any thread, including a signal-handling task.
  void stop();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace tovrane
