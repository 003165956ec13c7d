/*
 * Tracks which keysym each spare slot carries and when it was last typed on, and picks the slot
 * that can take the next character. setSlots fills the pool, lend assigns a keysym, typed and
 * confirm record progress, and waitForReuse tells how long to hold back when lend finds nothing.
 * All of them work on the same vector, whose order decides ties. The keymap itself is not touched
 * here: the caller applies what lend and takeLent return.
 */
#include "platform/linux/spare_keycodes.h"

#include <algorithm>
#include <utility>

namespace tovrane {

// The new list is built apart because `kept` points into spares_. The keysym is taken from the
// caller even for a slot that stays, so the record follows the keymap. A slot left out once starts
// again as never typed.
void SpareKeycodes::setSlots(const std::vector<Current>& slots) {
  std::vector<Spare> next;
  for (const Current& current : slots) {
    const Spare* kept = find(current.slot);
    Spare spare = kept ? *kept : Spare{current.slot, 0, std::nullopt, 0};
    spare.keysym = current.carries;
    next.push_back(spare);
  }
  spares_ = std::move(next);
}

std::vector<SpareKeycodes::Keycode> SpareKeycodes::keycodes() const {
  std::vector<Keycode> all;
  for (const Spare& spare : spares_) {
    if (std::find(all.begin(), all.end(), spare.slot.keycode) == all.end()) {
      all.push_back(spare.slot.keycode);
    }
  }
  return all;
}

bool SpareKeycodes::has(Keycode keycode) const {
  return std::any_of(spares_.begin(), spares_.end(),
                     [&](const Spare& spare) { return spare.slot.keycode == keycode; });
}

const SpareKeycodes::Spare* SpareKeycodes::find(Slot slot) const {
  for (const Spare& spare : spares_) {
    if (spare.slot == slot) return &spare;
  }
  return nullptr;
}

SpareKeycodes::Spare* SpareKeycodes::find(Slot slot) {
  return const_cast<Spare*>(std::as_const(*this).find(slot));
}

SpareKeycodes::Keysym SpareKeycodes::carries(Slot slot) const {
  const Spare* spare = find(slot);
  return spare ? spare->keysym : 0;
}

std::optional<SpareKeycodes::Slot> SpareKeycodes::carrying(Keysym keysym) const {
  for (const Spare& spare : spares_) {
    if (spare.keysym == keysym) return spare.slot;
  }
  return std::nullopt;
}

std::chrono::nanoseconds SpareKeycodes::holdFor(const Spare& spare) const {
  return spare.batch != 0 ? unconfirmed_ : settle_;
}

// With confirmed_ at 5, a key of batch 4 is read at once, while one of batch 6 waits for
// unconfirmed_ to pass. Batch 0 needs its own test: it is below every confirmed number but was
// never confirmed.
bool SpareKeycodes::read(const Spare& spare, TimePoint now) const {
  if (!spare.lastTyped) return true;
  if (spare.batch != 0 && spare.batch <= confirmed_) return true;
  return now - *spare.lastTyped >= holdFor(spare);
}

bool SpareKeycodes::lendable(const Spare& spare, TimePoint now,
                             const std::vector<Keysym>& kept) const {
  if (spare.keysym != 0 && std::find(kept.begin(), kept.end(), spare.keysym) != kept.end()) {
    return false;
  }
  return read(spare, now);
}

std::size_t SpareKeycodes::reusable(TimePoint now, const std::vector<Keysym>& kept) const {
  return static_cast<std::size_t>(
      std::count_if(spares_.begin(), spares_.end(),
                    [&](const Spare& spare) { return lendable(spare, now, kept); }));
}

std::optional<SpareKeycodes::Slot> SpareKeycodes::lend(Keysym keysym, TimePoint now,
                                                       const std::vector<Keysym>& kept) {
  // The symbol does not change, so keys still unread on this slot are unaffected and no waiting is
  // needed. The time and batch are left for typed() to update.
  if (const auto already = carrying(keysym)) return already;
  // Of the slots whose keys were read: never typed on first, then the least recently typed.
  Spare* chosen = nullptr;
  for (Spare& spare : spares_) {
    if (!lendable(spare, now, kept)) continue;
    // Slots last typed at 30 and 10 give the one at 10; a slot never typed on beats both and ends
    // the search.
    if (chosen == nullptr || !spare.lastTyped ||
        (chosen->lastTyped && *spare.lastTyped < *chosen->lastTyped)) {
      chosen = &spare;
    }
    if (!chosen->lastTyped) break;
  }
  if (chosen == nullptr) return std::nullopt;
  chosen->keysym = keysym;
  // Typed straight away: not lent twice in one batch.
  chosen->lastTyped = now;
  // An old number would defeat the new time: with batch 3 left here and confirmed_ at 3, the slot
  // would count as read at once and could be lent again.
  chosen->batch = 0;
  return chosen->slot;
}

void SpareKeycodes::typed(Slot slot, TimePoint now, std::uint64_t batch) {
  if (Spare* spare = find(slot)) {
    spare->lastTyped = now;
    spare->batch = batch;
  }
}

std::chrono::nanoseconds SpareKeycodes::waitForReuse(TimePoint now) const {
  std::optional<TimePoint> soonest;
  for (const Spare& spare : spares_) {
    if (read(spare, now)) return std::chrono::nanoseconds::zero();
    // lastTyped is set here, since read() is true for a slot never typed on.
    const TimePoint due = *spare.lastTyped + holdFor(spare);
    if (!soonest || due < *soonest) soonest = due;
  }
  if (!soonest) return settle_;  // no keycode at all: nothing will ever free up, ask again later
  return std::max(std::chrono::nanoseconds::zero(), *soonest - now);
}

// The time and batch of the last key stay, so a slot given back still has to wait until that key
// was read before it is lent again.
std::vector<SpareKeycodes::Slot> SpareKeycodes::takeLent() {
  std::vector<Slot> lent;
  for (Spare& spare : spares_) {
    if (spare.keysym == 0) continue;
    lent.push_back(spare.slot);
    spare.keysym = 0;
  }
  return lent;
}

std::optional<SpareKeycodes::TimePoint> SpareKeycodes::lastTyped() const {
  std::optional<TimePoint> latest;
  for (const Spare& spare : spares_) {
    if (spare.lastTyped && (!latest || *spare.lastTyped > *latest)) latest = spare.lastTyped;
  }
  return latest;
}

}  // namespace tovrane
