/*
 * Passes each call on to one SerialQueue, whose loop does the ordering, the delays and the
 * current-thread test.
 */
#include "base/asio_main_queue.h"

namespace tovrane {

// CallerRunsLoop picks the mode in which the thread calling run() drives the loop.
AsioMainQueue::AsioMainQueue() : loop_("main", SerialQueue::CallerRunsLoop{}) {}

AsioMainQueue::~AsioMainQueue() = default;

void AsioMainQueue::post(Task task) { loop_.post(std::move(task)); }

void AsioMainQueue::postAfter(std::chrono::nanoseconds delay, Task task) {
  loop_.postAfter(delay, std::move(task));
}

void AsioMainQueue::runSync(Task task) { loop_.runSync(std::move(task)); }

bool AsioMainQueue::isCurrent() const { return loop_.isCurrent(); }

void AsioMainQueue::run() { loop_.runLoop(); }

void AsioMainQueue::stop() { loop_.stopLoop(); }

}  // namespace tovrane
