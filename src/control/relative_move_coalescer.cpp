/*
 * Gathers movement per phone under a lock and hands it over in a queued task. The first move
 * creates an entry and posts the flush; later ones only add to it until the flush takes the entry
 * away.
 */
#include "control/relative_move_coalescer.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tovrane {

RelativeMoveCoalescer::RelativeMoveCoalescer(TaskQueue& mainQueue, Flush flush)
    : mainQueue_(mainQueue), state_(std::make_shared<State>()) {
  state_->flush = std::move(flush);
}

RelativeMoveCoalescer::~RelativeMoveCoalescer() = default;

bool RelativeMoveCoalescer::queueRelativeMove(const Uuid& phone, std::int64_t cursorSequence,
                                              double dx, double dy) {
  // A single NaN or infinity would spoil the whole sum.
  if (!std::isfinite(dx) || !std::isfinite(dy)) return false;
  bool inserted = false;
  {
    std::lock_guard lock(state_->movementLock);
    const auto [entry, isNew] = state_->pending.try_emplace(phone.bytes());
    PendingMove& pending = entry->second;
    pending.dx += dx;
    pending.dy += dy;
    // Deltas (2, 0) with sequence 5 and (3, 1) with sequence 4 leave (5, 1) with sequence 5.
    pending.cursorSequence = std::max(pending.cursorSequence, cursorSequence);
    inserted = isNew;
  }
  if (inserted) {
    std::weak_ptr<State> weak = state_;
    mainQueue_.post([weak, phone] { runFlush(weak, phone); });
  }
  return true;
}

void RelativeMoveCoalescer::forget(const Uuid& phone) {
  std::lock_guard lock(state_->movementLock);
  state_->pending.erase(phone.bytes());
}

void RelativeMoveCoalescer::runFlush(const std::weak_ptr<State>& weak, const Uuid& phone) {
  const std::shared_ptr<State> state = weak.lock();
  if (!state) return;
  PendingMove move;
  {
    std::lock_guard lock(state->movementLock);
    const auto pending = state->pending.find(phone.bytes());
    if (pending == state->pending.end()) return;  // forgotten meanwhile
    move = pending->second;
    // Erasing under the same lock as the copy means a later move starts a new entry and posts its
    // own flush.
    state->pending.erase(pending);
  }
  // Called with the lock released, so the callback may itself queue or forget moves without
  // deadlock.
  state->flush(phone, move);
}

}  // namespace tovrane
