#include "platform/linux/spare_keycodes.h"

#include <algorithm>
#include <utility>

namespace tovrane {

void SpareKeycodes::setKeycodes(const std::vector<Current>& keycodes) {
  std::vector<Spare> next;
  for (const Current& current : keycodes) {
    const Spare* kept = find(current.keycode);
    Spare spare = kept ? *kept : Spare{current.keycode, 0, std::nullopt, 0};
    spare.keysym = current.carries;
    next.push_back(spare);
  }
  spares_ = std::move(next);
}

std::vector<SpareKeycodes::Keycode> SpareKeycodes::keycodes() const {
  std::vector<Keycode> all;
  for (const Spare& spare : spares_) all.push_back(spare.keycode);
  return all;
}

bool SpareKeycodes::has(Keycode keycode) const {
  return std::any_of(spares_.begin(), spares_.end(),
                     [&](const Spare& spare) { return spare.keycode == keycode; });
}

const SpareKeycodes::Spare* SpareKeycodes::find(Keycode keycode) const {
  for (const Spare& spare : spares_) {
    if (spare.keycode == keycode) return &spare;
  }
  return nullptr;
}

SpareKeycodes::Spare* SpareKeycodes::find(Keycode keycode) {
  return const_cast<Spare*>(std::as_const(*this).find(keycode));
}

SpareKeycodes::Keysym SpareKeycodes::carries(Keycode keycode) const {
  const Spare* spare = find(keycode);
  return spare ? spare->keysym : 0;
}

std::optional<SpareKeycodes::Keycode> SpareKeycodes::carrying(Keysym keysym) const {
  for (const Spare& spare : spares_) {
    if (spare.keysym == keysym) return spare.keycode;
  }
  return std::nullopt;
}

std::chrono::nanoseconds SpareKeycodes::holdFor(const Spare& spare) const {
  return spare.batch != 0 ? unconfirmed_ : settle_;
}

bool SpareKeycodes::read(const Spare& spare, TimePoint now) const {
  if (!spare.lastTyped) return true;
  if (spare.batch != 0 && spare.batch <= confirmed_) return true;
  return now - *spare.lastTyped >= holdFor(spare);
}

std::optional<SpareKeycodes::Keycode> SpareKeycodes::lend(Keysym keysym, TimePoint now) {
  if (const auto already = carrying(keysym)) return already;
  // Of the keycodes whose keys were read: never typed on first, then the least recently typed.
  Spare* chosen = nullptr;
  for (Spare& spare : spares_) {
    if (!read(spare, now)) continue;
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
  chosen->batch = 0;
  return chosen->keycode;
}

void SpareKeycodes::typed(Keycode keycode, TimePoint now, std::uint64_t batch) {
  if (Spare* spare = find(keycode)) {
    spare->lastTyped = now;
    spare->batch = batch;
  }
}

std::chrono::nanoseconds SpareKeycodes::waitForReuse(TimePoint now) const {
  std::optional<TimePoint> soonest;
  for (const Spare& spare : spares_) {
    if (read(spare, now)) return std::chrono::nanoseconds::zero();
    const TimePoint due = *spare.lastTyped + holdFor(spare);
    if (!soonest || due < *soonest) soonest = due;
  }
  if (!soonest) return settle_;  // no keycode at all: nothing will ever free up, ask again later
  return std::max(std::chrono::nanoseconds::zero(), *soonest - now);
}

std::vector<SpareKeycodes::Keycode> SpareKeycodes::takeLent() {
  std::vector<Keycode> lent;
  for (Spare& spare : spares_) {
    if (spare.keysym == 0) continue;
    lent.push_back(spare.keycode);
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
