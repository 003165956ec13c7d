#pragma once

#include <memory>
#include <string>

#include "base/task_queue.h"

namespace tovrane {

class WorkerPool;

// A serial queue. Built on a WorkerPool it is an Asio strand sharing the pool's threads; built
// alone it owns one thread, for queues whose work blocks (the host queue: fsync, SRP, 13 MB lines).
// Destruction stops the queue: pending tasks are dropped (destroyed on the destroying thread), a
// running task is waited for, and tasks posted from then on are dropped.
//
// runSync must never be called from a pool thread on a strand queue: the pool's threads could all
// end up waiting on each other. Debug builds assert it.
class SerialQueue final : public TaskQueue {
 public:
  explicit SerialQueue(std::string label);           // own thread
  SerialQueue(std::string label, WorkerPool& pool);  // strand on the pool
  ~SerialQueue() override;
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  void post(Task task) override;
  void postAfter(std::chrono::nanoseconds delay, Task task) override;
  void runSync(Task task) override;
  bool isCurrent() const override;
  void postOrRunIfIdle(Task task) override;

  const std::string& label() const;

  // The quit of a queue: from now on posts are dropped; the tasks already posted run, for at most
  // `limit` (one that is running then is still waited for), then the queue stops as on
  // destruction. Call it from outside the queue; its own task only stops it.
  void drainAndStop(std::chrono::nanoseconds limit);

 private:
  friend class AsioMainQueue;
  // A queue whose loop runs on whichever thread calls runLoop(): the main queue before Qt.
  struct CallerRunsLoop {};
  SerialQueue(std::string label, CallerRunsLoop);
  void runLoop();
  void stopLoop();

  struct Impl;
  std::shared_ptr<Impl> impl_;
};

// The shared threads behind strand queues and the global queues (Wake-on-LAN sends,
// wake-information gathering, clipboard image encoding). Strand queues may outlive the pool: once
// it has stopped, what they are given is dropped.
class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // A global queue: tasks may run concurrently with each other.
  void post(Task task);
  // Waits for the running tasks and stops the threads; queued and later posts are dropped.
  // Call it from outside the pool.
  void stop();

  struct Impl;
  Impl& impl();

 private:
  friend class SerialQueue;
  std::shared_ptr<Impl> impl_;
};

}  // namespace tovrane
