#pragma once

#include <memory>
#include <string>

#include "base/task_queue.h"

namespace tovrane {

class WorkerPool;

// A serial queue. Built on a WorkerPool it is an Asio strand sharing the pool's threads; built
// alone it owns one thread, for queues whose work blocks (the host queue: fsync, SRP, 13 MB lines).
// Destruction stops the queue: pending tasks are dropped, a running task is waited for.
class SerialQueue final : public TaskQueue {
 public:
  explicit SerialQueue(std::string label);                     // own thread
  SerialQueue(std::string label, WorkerPool& pool);            // strand on the pool
  ~SerialQueue() override;
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  void post(Task task) override;
  void postAfter(std::chrono::nanoseconds delay, Task task) override;
  void runSync(Task task) override;
  bool isCurrent() const override;

  const std::string& label() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

// The shared threads behind strand queues and the global queues (Wake-on-LAN sends,
// wake-information gathering, clipboard image encoding).
class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // A global queue: tasks may run concurrently with each other.
  void post(Task task);
  // Waits for the running tasks and stops the threads; later posts are dropped.
  void stop();

  struct Impl;
  Impl& impl();

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovrane
