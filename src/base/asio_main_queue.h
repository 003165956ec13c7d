#pragma once

#include "base/serial_queue.h"
#include "base/task_queue.h"

namespace tovrane {

// The main queue before (or without) the Qt shell: an Asio loop run by the thread that calls run().
// Tasks posted before run() wait for it; destroying the queue drops the tasks still pending.
class AsioMainQueue final : public MainQueue {
 public:
  AsioMainQueue();
  ~AsioMainQueue() override;

  void post(Task task) override;
  void postAfter(std::chrono::nanoseconds delay, Task task) override;
  // From another thread this waits until run() gets to the task.
  void runSync(Task task) override;
  bool isCurrent() const override;

  // Runs tasks on the calling thread until stop(); that thread becomes the main thread. A stop()
  // that came before run() makes it return at once. It may be called again after it returned.
  void run();
  // Safe from any thread, including a signal-handling task.
  void stop();

 private:
  SerialQueue loop_;
};

}  // namespace tovrane
