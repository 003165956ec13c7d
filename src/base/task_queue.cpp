/*
 * Keeps one thread-local pointer to the queue whose task is running; each scope saves the previous
 * value and restores it on destruction.
 */
#include "base/task_queue.h"

namespace tovrane::detail {

namespace {
thread_local const void* currentQueue = nullptr;
}  // namespace

CurrentQueueScope::CurrentQueueScope(const void* queue) : previous_(currentQueue) {
  currentQueue = queue;
}

CurrentQueueScope::~CurrentQueueScope() { currentQueue = previous_; }

bool CurrentQueueScope::isCurrent(const void* queue) {
  return queue != nullptr && currentQueue == queue;
}

}  // namespace tovrane::detail
