#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

#include "base/task_queue.h"

namespace tovrane {

// The first write to each page of newly mapped memory is slow (here about 25 µs a page: 100 ms
// for 13 MB, against 1 ms for memory written before). A PageWarmer writes one byte of each page
// of a new block on a background queue, a little ahead of the block's own writer, so that the
// writer's thread finds the pages ready. The two never write the same bytes: the writer claims
// the bytes it is about to write, and waits (asleep) only for a piece the warmer has in hand.
class PageWarmer {
 public:
  // The warmer's unit of work, and what the writer may have to wait for.
  static constexpr std::size_t kPieceBytes = 64 << 10;
  // How far ahead of the writer's claims the warmer goes: a block taken for a line that stays
  // short is not warmed through.
  static constexpr std::size_t kLeadBytes = 4 << 20;

  // Warms [begin, begin + bytes) on `queue`, starting at once.
  PageWarmer(TaskQueue& queue, char* begin, std::size_t bytes);
  // stop()
  ~PageWarmer();
  PageWarmer(const PageWarmer&) = delete;
  PageWarmer& operator=(const PageWarmer&) = delete;

  // The writer is about to write the block's first `end` bytes: the warmer keeps off them from
  // now on and has finished what it wrote there. Calls never shrink `end`.
  void claim(std::size_t end);
  // The warmer touches nothing more: the block may be moved, reused or freed.
  void stop();

 private:
  struct Pieces;
  void warmUpTo(std::size_t piece);

  TaskQueue& queue_;
  std::shared_ptr<Pieces> pieces_;
  // Pieces below it are the writer's to write.
  std::size_t writable_ = 0;
  // Pieces the queue was asked to warm.
  std::size_t requested_ = 0;
};

}  // namespace tovrane
