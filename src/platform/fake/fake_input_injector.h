#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/input_injector.h"

namespace tovrane {

// One call the fake received, in the order of the calls.
struct RecordedInput {
  enum class Kind { move, relativeMove, buttonDown, buttonUp, wheel, keyDown, keyUp, text };

  Kind kind = Kind::move;
  PointerPoint point;                      // move: the target; relativeMove: the delta;
                                           // buttons: the pointer position
  MouseButton button = MouseButton::left;  // buttonDown, buttonUp
  std::optional<Uuid> phone;               // wheel
  std::int32_t vertical = 0;               // wheel
  std::int32_t horizontal = 0;             // wheel
  PhysicalKey key;                         // keyDown, keyUp
  KeyModifiers modifiers;                  // keyDown, keyUp
  std::u16string text;                     // text
  std::u16string following;                // text: what comes after, not typed yet

  bool operator==(const RecordedInput&) const = default;
};

// Input injection for tests: records every call and keeps a pointer position that moves follow.
class FakeInputInjector final : public InputInjector {
 public:
  bool canInject() override;
  std::optional<PointerPoint> pointerLocation() override;
  void moveTo(PointerPoint point) override;
  void moveBy(int dx, int dy) override;
  void buttonDown(MouseButton button) override;
  void buttonUp(MouseButton button) override;
  void scrollWheel(const Uuid& phone, std::int32_t vertical, std::int32_t horizontal) override;
  void forgetPhone(const Uuid& phone) override;
  void keyDown(PhysicalKey key, KeyModifiers modifiers) override;
  void keyUp(PhysicalKey key, KeyModifiers modifiers) override;
  TypedText typeText(std::u16string_view units, std::u16string_view following = {}) override;

  void setCanInject(bool can) { canInject_ = can; }
  // Each typeText takes at most `units` code units and asks for the rest after `retryAfter`,
  // as a desktop does that must let applications read earlier keys first.
  void limitTyping(std::size_t units, std::chrono::nanoseconds retryAfter) {
    typingLimit_ = units;
    typingRetry_ = retryAfter;
  }
  // Runs at every typeText with the units offered, before they are taken (to let time pass).
  void setWhileTyping(std::function<void(std::u16string_view)> whileTyping) {
    whileTyping_ = std::move(whileTyping);
  }
  // Puts the pointer somewhere without recording a move, as the user's own mouse would;
  // nullopt makes the position unreadable.
  void setPointerLocation(std::optional<PointerPoint> location) { location_ = location; }

  const std::vector<RecordedInput>& events() const { return events_; }
  // The recorded calls of one kind.
  std::vector<RecordedInput> eventsOf(RecordedInput::Kind kind) const;
  void clearEvents() { events_.clear(); }
  const std::vector<Uuid>& forgottenPhones() const { return forgotten_; }

 private:
  bool canInject_ = true;
  std::optional<PointerPoint> location_ = PointerPoint{};
  std::vector<RecordedInput> events_;
  std::vector<Uuid> forgotten_;
  std::size_t typingLimit_ = SIZE_MAX;
  std::chrono::nanoseconds typingRetry_{};
  std::function<void(std::u16string_view)> whileTyping_;
};

}  // namespace tovrane
