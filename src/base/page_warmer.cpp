#include "base/page_warmer.h"

#include <algorithm>

namespace tovrane {

namespace {

constexpr std::size_t kPageBytes = 4096;
constexpr std::size_t kLeadPieces = PageWarmer::kLeadBytes / PageWarmer::kPieceBytes;
constexpr std::size_t kCatchUpPieces = 8;

}  // namespace

// Shared with the queue's tasks, which may outlive the warmer.
struct PageWarmer::Pieces {
  char* begin = nullptr;
  std::size_t bytes = 0;
  std::size_t count = 0;
  // Pieces below it are taken, by the warmer or the writer; each takes pieces in rising order.
  std::atomic<std::size_t> claimed{0};
  // One past the piece the warmer finished last.
  std::atomic<std::size_t> warmed{0};

  // The warmer's side: takes and touches the pieces below `upTo` that nobody took yet.
  void warm(std::size_t upTo) {
    std::size_t piece = claimed.load(std::memory_order_relaxed);
    while (piece < upTo) {
      if (!claimed.compare_exchange_weak(piece, piece + 1, std::memory_order_acq_rel)) continue;
      volatile char* const first = begin + piece * kPieceBytes;
      const std::size_t length = std::min(bytes, (piece + 1) * kPieceBytes) - piece * kPieceBytes;
      for (std::size_t offset = 0; offset < length; offset += kPageBytes) first[offset] = 0;
      first[length - 1] = 0;
      warmed.store(piece + 1, std::memory_order_release);
      warmed.notify_all();
      ++piece;
    }
  }

  // The writer's side: takes the pieces below `upTo` that the warmer did not take, waits until
  // the warmer finished those it took after `writable`, and returns where the writer's pieces
  // end now. A warmer that fell behind goes on kCatchUpPieces further: taking each next piece
  // just before the writer needs it would make the writer wait for every one.
  std::size_t take(std::size_t writable, std::size_t upTo) {
    const std::size_t catchUp = std::min(count, upTo + kCatchUpPieces);
    std::size_t taken = claimed.load(std::memory_order_relaxed);
    while (taken < upTo &&
           !claimed.compare_exchange_weak(taken, catchUp, std::memory_order_acq_rel)) {
    }
    const std::size_t warmerUpTo = std::min(taken, upTo);
    if (warmerUpTo > writable) {
      for (std::size_t done = warmed.load(std::memory_order_acquire); done < warmerUpTo;
           done = warmed.load(std::memory_order_acquire)) {
        warmed.wait(done, std::memory_order_acquire);
      }
    }
    return taken < upTo ? catchUp : upTo;
  }
};

PageWarmer::PageWarmer(TaskQueue& queue, char* begin, std::size_t bytes)
    : queue_(queue), pieces_(std::make_shared<Pieces>()) {
  pieces_->begin = begin;
  pieces_->bytes = bytes;
  pieces_->count = (bytes + kPieceBytes - 1) / kPieceBytes;
  warmUpTo(kLeadPieces);
}

PageWarmer::~PageWarmer() { stop(); }

void PageWarmer::claim(std::size_t end) {
  const std::size_t upTo = std::min(pieces_->count, (end + kPieceBytes - 1) / kPieceBytes);
  if (upTo <= writable_) return;
  writable_ = pieces_->take(writable_, upTo);
  // Asked again each time the writer came within half the lead of what was asked.
  if (requested_ < pieces_->count && requested_ < writable_ + kLeadPieces / 2) {
    warmUpTo(writable_ + kLeadPieces);
  }
}

void PageWarmer::stop() {
  if (writable_ == pieces_->count) return;
  writable_ = pieces_->take(writable_, pieces_->count);
}

void PageWarmer::warmUpTo(std::size_t piece) {
  requested_ = std::min(pieces_->count, piece);
  queue_.post([pieces = pieces_, upTo = requested_] { pieces->warm(upTo); });
}

}  // namespace tovrane
