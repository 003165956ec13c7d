/*
 * Recycles big string buffers: give() keeps a block's memory, and takeSpare() finds it again for
 * take() and takeWritable(), which fall back to newBlock(). The spares, the time of last use and
 * the release flag share one mutex, while allocation, advice to the kernel and posting to the
 * queue happen outside it. The first give() starts an idle check that re-posts itself until the
 * spares have rested for kIdle, then frees them all.
 */
#include "base/spare_blocks.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace tovrane {

namespace {

constexpr std::uintptr_t kPageBytes = 4096;

}  // namespace

std::shared_ptr<SpareBlocks> SpareBlocks::create(TaskQueue& backgroundQueue, const Clock& clock) {
  return std::shared_ptr<SpareBlocks>(new SpareBlocks(backgroundQueue, clock));
}

SpareBlocks::SpareBlocks(TaskQueue& backgroundQueue, const Clock& clock)
    : backgroundQueue_(backgroundQueue), clock_(clock) {}

std::string SpareBlocks::take(std::size_t bytes) {
  std::string block = takeSpare(bytes);
  return block.capacity() >= bytes ? std::move(block) : newBlock(bytes);
}

SpareBlocks::Writable SpareBlocks::takeWritable(std::size_t bytes) {
  Writable writable{takeSpare(bytes), nullptr};
  if (writable.block.capacity() >= bytes) return writable;
  writable.block = newBlock(bytes);
  if (bytes >= kMinBytes) {
    // The buffer is on the heap at this size, so its address survives moving the Writable. The
    // warmer is declared after the block, so it is destroyed, and thereby stopped, first.
    writable.warmer = std::make_unique<PageWarmer>(backgroundQueue_, writable.block.data(),
                                                   writable.block.capacity());
  }
  return writable;
}

std::string SpareBlocks::takeSpare(std::size_t bytes) {
  const std::lock_guard lock(mutex_);
  // Counts even when nothing fits, so a miss also puts off the release.
  lastUse_ = clock_.uptime();
  auto best = spares_.end();
  for (auto spare = spares_.begin(); spare != spares_.end(); ++spare) {
    if (spare->capacity() >= bytes &&
        (best == spares_.end() || spare->capacity() < best->capacity())) {
      best = spare;
    }
  }
  if (best == spares_.end()) return {};
  std::string block = std::move(*best);
  spares_.erase(best);
  return block;
}

std::string SpareBlocks::newBlock(std::size_t bytes) {
  std::string block;
  block.reserve(bytes);
  if (bytes >= kMinBytes) {
    // Huge pages: a first write then costs one fault per 2 MiB instead of one per 4 KiB. The
    // block is unmapped when freed (main sets the mmap threshold below kMinBytes), so this keeps
    // nothing once it goes.
    const auto start = reinterpret_cast<std::uintptr_t>(block.data());
    // madvise needs a page-aligned start, so the range shrinks inwards to whole pages: start
    // 0x1010 with capacity 0x3000 gives 0x2000 to 0x4000.
    const std::uintptr_t first = (start + kPageBytes - 1) & ~(kPageBytes - 1);
    const std::uintptr_t end = (start + block.capacity()) & ~(kPageBytes - 1);
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
  }
  return block;
}

void SpareBlocks::give(std::string block) {
  if (block.capacity() < kMinBytes) return;
  // Empties the string but keeps its capacity, which is what gets reused.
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
      // Moved out so that its memory is freed after the lock is released. The smallest goes
      // because a larger block fits more requests.
      dropped = std::move(*smallest);
      spares_.erase(smallest);
    }
    // True only when no check is pending, so at most one is queued however many blocks come back.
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
      // Used 0.5 s ago means looking again in 1.5 s; releaseDue_ stays true because the check is
      // still pending.
      wait = kIdle - idle;
    }
  }
  if (wait > std::chrono::nanoseconds::zero()) checkAfter(wait);
}

void SpareBlocks::checkAfter(std::chrono::nanoseconds delay) {
  // The weak pointer lets the object go while a check is waiting; the check then does nothing.
  backgroundQueue_.postAfter(delay, [weak = weak_from_this()] {
    if (auto spares = weak.lock()) spares->releaseIfIdle();
  });
}

std::size_t SpareBlocks::spareCount() const {
  const std::lock_guard lock(mutex_);
  return spares_.size();
}

}  // namespace tovrane
