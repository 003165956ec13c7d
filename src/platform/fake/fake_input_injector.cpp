/*
 * Turns each injected input into a RecordedInput appended to one list, so a test can check the
 * calls and their order. Moves also update a simulated pointer position, which later button events
 * copy. Typing can be limited, in which case the caller learns how much was taken and how long to
 * wait before offering the rest.
 */
#include "platform/fake/fake_input_injector.h"

#include <algorithm>
#include <cmath>

namespace tovrane {

namespace {

RecordedInput recorded(RecordedInput::Kind kind) {
  RecordedInput event;
  event.kind = kind;
  return event;
}

}  // namespace

bool FakeInputInjector::canInject() { return canInject_; }

std::optional<PointerPoint> FakeInputInjector::pointerLocation() { return location_; }

void FakeInputInjector::moveTo(PointerPoint point) {
  // A NaN or infinite target is neither recorded nor moves the pointer.
  if (!std::isfinite(point.x) || !std::isfinite(point.y)) return;
  RecordedInput event = recorded(RecordedInput::Kind::move);
  event.point = point;
  events_.push_back(event);
  location_ = point;
}

void FakeInputInjector::moveBy(int dx, int dy) {
  RecordedInput event = recorded(RecordedInput::Kind::relativeMove);
  event.point = {static_cast<double>(dx), static_cast<double>(dy)};
  events_.push_back(event);
  // An unreadable position stays unreadable, though the delta is recorded. From (10, 20), a move
  // by (5, -3) leads to (15, 17).
  if (location_) location_ = PointerPoint{location_->x + dx, location_->y + dy};
}

void FakeInputInjector::buttonDown(MouseButton button) {
  RecordedInput event = recorded(RecordedInput::Kind::buttonDown);
  event.point = location_.value_or(PointerPoint{});
  event.button = button;
  events_.push_back(event);
}

void FakeInputInjector::buttonUp(MouseButton button) {
  RecordedInput event = recorded(RecordedInput::Kind::buttonUp);
  event.point = location_.value_or(PointerPoint{});
  event.button = button;
  events_.push_back(event);
}

void FakeInputInjector::scrollWheel(const Uuid& phone, std::int32_t vertical,
                                    std::int32_t horizontal) {
  RecordedInput event = recorded(RecordedInput::Kind::wheel);
  event.phone = phone;
  event.vertical = vertical;
  event.horizontal = horizontal;
  events_.push_back(event);
}

// Kept apart from the events, so clearEvents does not remove it.
void FakeInputInjector::forgetPhone(const Uuid& phone) { forgotten_.push_back(phone); }

void FakeInputInjector::keyDown(PhysicalKey key, KeyModifiers modifiers) {
  RecordedInput event = recorded(RecordedInput::Kind::keyDown);
  event.key = key;
  event.modifiers = modifiers;
  events_.push_back(event);
}

void FakeInputInjector::keyUp(PhysicalKey key, KeyModifiers modifiers) {
  RecordedInput event = recorded(RecordedInput::Kind::keyUp);
  event.key = key;
  event.modifiers = modifiers;
  events_.push_back(event);
}

TypedText FakeInputInjector::typeText(std::u16string_view units, std::u16string_view following) {
  // Runs before the limit is read, so a limit set by the callback already applies to this call.
  if (whileTyping_) whileTyping_(units);
  const std::size_t taken = std::min(units.size(), typingLimit_);
  RecordedInput event = recorded(RecordedInput::Kind::text);
  event.text = units.substr(0, taken);
  event.following = following;
  events_.push_back(event);
  // With 5 units offered and a limit of 2, the event holds the first 2 and the result is 2 with
  // the retry delay; when all are taken, the delay is zero.
  return {taken, taken < units.size() ? typingRetry_ : std::chrono::nanoseconds::zero()};
}

std::vector<RecordedInput> FakeInputInjector::eventsOf(RecordedInput::Kind kind) const {
  std::vector<RecordedInput> matching;
  for (const RecordedInput& event : events_) {
    if (event.kind == kind) matching.push_back(event);
  }
  return matching;
}

}  // namespace tovrane
