/*
 * Simulates task queues on one manual clock. Posting to any queue puts the task into a single map,
 * keyed by due time and posting order, together with the queue it belongs to. Running takes the
 * first entry, moves the clock up to its due time and calls the task with its queue marked as
 * current.
 */
#include "base/manual_queue.h"

#include <algorithm>
#include <vector>

namespace tovrane {

VirtualTime::VirtualTime() = default;

VirtualTime::~VirtualTime() = default;

void VirtualTime::runUntilIdle() {
  // The limit is read again each round, since a task may have moved the clock and made more work
  // due.
  while (runNextDueBy(clock_.uptime())) {
  }
}

void VirtualTime::advance(std::chrono::nanoseconds delta) {
  // The end is fixed before any task runs. Advancing 5 s from 1,000 s runs a task due at 1,002 s,
  // and also one it posts for 2 s later, at 1,004 s; the clock then goes on to 1,005 s.
  const auto end = clock_.uptime() + std::max(delta, std::chrono::nanoseconds::zero());
  while (runNextDueBy(end)) {
  }
  // A task may itself have moved the clock past the end.
  const auto now = clock_.uptime();
  if (now < end) clock_.advance(end - now);
}

void VirtualTime::advanceSeconds(double seconds) {
  advance(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds)));
}

std::size_t VirtualTime::pendingCount() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void VirtualTime::schedule(ManualQueue* queue, std::chrono::nanoseconds delay, Task task) {
  std::lock_guard lock(mutex_);
  const auto due = clock_.uptime() + std::max(delay, std::chrono::nanoseconds::zero());
  entries_.emplace(Key{due, nextOrder_++}, Entry{queue, std::move(task)});
}

void VirtualTime::forget(ManualQueue* queue) {
  std::vector<Task> dropped;
  {
    std::lock_guard lock(mutex_);
    // Entries are sorted by time, not by queue, so the whole map is searched. None may remain,
    // because each holds a plain pointer to the queue.
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->second.queue == queue) {
        dropped.push_back(std::move(it->second.task));
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Destroyed outside the lock: a task's captures may post from their destructors.
}

bool VirtualTime::runNextDueBy(std::chrono::nanoseconds limit) {
  Entry next{};
  std::chrono::nanoseconds due;
  {
    std::lock_guard lock(mutex_);
    if (entries_.empty() || entries_.begin()->first.first > limit) return false;
    // Removed under the lock but run after it is released, so the task can post without
    // deadlocking on the mutex.
    auto node = entries_.extract(entries_.begin());
    due = node.key().first;
    next = std::move(node.mapped());
  }
  const auto now = clock_.uptime();
  // A task can be overdue if an earlier one moved the clock; the clock then stays where it is.
  if (due > now) clock_.advance(due - now);
  next.queue->runAsCurrent(next.task);
  return true;
}

ManualQueue::ManualQueue(VirtualTime& time) : time_(time) {}

ManualQueue::~ManualQueue() { time_.forget(this); }

void ManualQueue::post(Task task) {
  time_.schedule(this, std::chrono::nanoseconds::zero(), std::move(task));
}

void ManualQueue::postAfter(std::chrono::nanoseconds delay, Task task) {
  time_.schedule(this, delay, std::move(task));
}

void ManualQueue::runSync(Task task) { runAsCurrent(task); }

bool ManualQueue::isCurrent() const { return detail::CurrentQueueScope::isCurrent(this); }

void ManualQueue::runAsCurrent(const Task& task) {
  // The scope lasts until the task returns, so isCurrent() holds for the whole call.
  detail::CurrentQueueScope scope(this);
  task();
}

}  // namespace tovrane
