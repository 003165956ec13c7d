#include "base/spare_blocks.h"

#include <algorithm>
#include <utility>

namespace tovrane {

std::shared_ptr<SpareBlocks> SpareBlocks::create(TaskQueue& releaseQueue, const Clock& clock) {
  return std::shared_ptr<SpareBlocks>(new SpareBlocks(releaseQueue, clock));
}

SpareBlocks::SpareBlocks(TaskQueue& releaseQueue, const Clock& clock)
    : releaseQueue_(releaseQueue), clock_(clock) {}

std::string SpareBlocks::take(std::size_t bytes) {
  std::string block;
  {
    const std::lock_guard lock(mutex_);
    lastUse_ = clock_.uptime();
    auto best = spares_.end();
    for (auto spare = spares_.begin(); spare != spares_.end(); ++spare) {
      if (spare->capacity() >= bytes &&
          (best == spares_.end() || spare->capacity() < best->capacity())) {
        best = spare;
      }
    }
    if (best != spares_.end()) {
      block = std::move(*best);
      spares_.erase(best);
      return block;
    }
  }
  block.reserve(bytes);
  return block;
}

void SpareBlocks::give(std::string block) {
  if (block.capacity() < kMinBytes) return;
  block.clear();
  std::string dropped;
  bool armRelease = false;
  {
    const std::lock_guard lock(mutex_);
    lastUse_ = clock_.uptime();
    spares_.push_back(std::move(block));
    if (spares_.size() > kMaxSpares) {
      const auto smallest = std::min_element(
          spares_.begin(), spares_.end(),
          [](const std::string& a, const std::string& b) { return a.capacity() < b.capacity(); });
      dropped = std::move(*smallest);
      spares_.erase(smallest);
    }
    armRelease = !std::exchange(releaseDue_, true);
  }
  if (armRelease) checkAfter(kIdle);
}

void SpareBlocks::releaseIfIdle() {
  std::vector<std::string> released;
  std::chrono::nanoseconds wait{};
  {
    const std::lock_guard lock(mutex_);
    const auto idle = clock_.uptime() - lastUse_;
    if (idle >= kIdle) {
      released = std::exchange(spares_, {});
      releaseDue_ = false;
    } else {
      wait = kIdle - idle;
    }
  }
  if (wait > std::chrono::nanoseconds::zero()) checkAfter(wait);
}

void SpareBlocks::checkAfter(std::chrono::nanoseconds delay) {
  releaseQueue_.postAfter(delay, [weak = weak_from_this()] {
    if (auto spares = weak.lock()) spares->releaseIfIdle();
  });
}

std::size_t SpareBlocks::spareCount() const {
  const std::lock_guard lock(mutex_);
  return spares_.size();
}

}  // namespace tovrane
