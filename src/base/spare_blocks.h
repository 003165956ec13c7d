#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/page_warmer.h"
#include "base/task_queue.h"

namespace tovrane {

// Big blocks kept between big lines. Writing into memory that was just mapped costs a page fault
// per page, which made a 13 MB line cost a hundred times its copy; a block that held the last big
// line is written at memory speed. The blocks go back to the system once none was taken or
// given back for kIdle. A new block for a writer that fills it as bytes arrive has its pages
// written ahead of the writer on the background queue instead. Any thread may take and give.
class SpareBlocks : public std::enable_shared_from_this<SpareBlocks> {
 public:
  // Smaller blocks come from the heap's reused memory anyway.
  static constexpr std::size_t kMinBytes = 1 << 20;
  // Two phones sending big lines at once keep about this many in turn.
  static constexpr std::size_t kMaxSpares = 6;
  static constexpr std::chrono::seconds kIdle{2};

  // `backgroundQueue` frees the blocks when they have been idle and warms new ones (never the
  // host queue: unmapping or first writing them takes milliseconds).
  static std::shared_ptr<SpareBlocks> create(TaskQueue& backgroundQueue, const Clock& clock);

  // An empty string with room for at least `bytes`: the smallest spare block that fits, or a new
  // one.
  std::string take(std::size_t bytes);
  // As take(), for a writer that fills the block gradually: a new block comes with a warmer,
  // which the writer tells what it is about to write and stops before the block leaves it.
  struct Writable {
    std::string block;
    std::unique_ptr<PageWarmer> warmer;
  };
  Writable takeWritable(std::size_t bytes);
  // Keeps the block's memory for a later take(); blocks under kMinBytes are simply freed.
  void give(std::string block);
  std::size_t spareCount() const;

 private:
  SpareBlocks(TaskQueue& backgroundQueue, const Clock& clock);
  // A spare that fits, or an empty string.
  std::string takeSpare(std::size_t bytes);
  std::string newBlock(std::size_t bytes);
  void releaseIfIdle();
  void checkAfter(std::chrono::nanoseconds delay);

  TaskQueue& backgroundQueue_;
  const Clock& clock_;
  mutable std::mutex mutex_;
  std::vector<std::string> spares_;
  std::chrono::nanoseconds lastUse_{};
  bool releaseDue_ = false;
};

}  // namespace tovrane
