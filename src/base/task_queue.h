#pragma once

#include <chrono>
#include <functional>

namespace tovrane {

using Task = std::function<void()>;

// A serial executor: tasks posted to one queue never run concurrently and run in the order
// they became due. Every queue of the host (main, host, discovery, ...) has this shape.
class TaskQueue {
 public:
  virtual ~TaskQueue() = default;

  virtual void post(Task task) = 0;
  virtual void postAfter(std::chrono::nanoseconds delay, Task task) = 0;
  // Runs the task on this queue and waits for it; runs it inline when already on this queue.
  // Never call it from a pool strand: two pool threads waiting on each other deadlock.
  virtual void runSync(Task task) = 0;
  virtual bool isCurrent() const = 0;
  // As post(), but a queue may run the task at once on the calling thread when it is idle with
  // nothing waiting: still as its own task, in order and never alongside another. Only for
  // callers that may wait for the task, and whose thread may run it.
  virtual void postOrRunIfIdle(Task task) { post(std::move(task)); }

  void postAfterSeconds(double seconds, Task task) {
    postAfter(std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::duration<double>(seconds)),
              std::move(task));
  }
};

// The thread that owns the desktop: published state, Xlib, the Qt GUI.
class MainQueue : public TaskQueue {};

namespace detail {

// Marks the calling thread as running a task of `queue` for the scope's lifetime; isCurrent()
// implementations ask it. Scopes nest, so a runSync into another queue restores the outer one.
class CurrentQueueScope {
 public:
  explicit CurrentQueueScope(const void* queue);
  ~CurrentQueueScope();
  CurrentQueueScope(const CurrentQueueScope&) = delete;
  CurrentQueueScope& operator=(const CurrentQueueScope&) = delete;

  static bool isCurrent(const void* queue);

 private:
  const void* previous_;
};

}  // namespace detail

}  // namespace tovrane
