#pragma once

#include <chrono>
#include <memory>

#include "base/task_queue.h"
#include "platform/input_injector.h"

namespace tovrane {

// Input on an X server through the XTEST extension, over a connection of its own. Main thread
// only. Keys are found by position (X keycode = evdev code + 8) when the keymap agrees, else by
// keysym. Text is typed keysym by keysym on the keys of the active layout; a character the layout
// lacks is lent a level (plain or shifted) of a spare keycode (one without symbols) for as long
// as applications may still be looking it up. Every keymap change makes every X client reload
// the keymap (a window manager spends tens of milliseconds on each), so spare keycodes are lent
// a whole pool at a time: the characters coming next are set up together once enough spare
// levels are free for all of them.
class XTestInputInjector final : public InputInjector {
 public:
  // A spare keycode carries a new character only once the focused application has read the
  // keys typed on it (clients look a key's symbol up when they read the event, in the keymap of
  // that moment): when it answers a _NET_WM_PING sent after them, or kUnansweredPing after them
  // if it never answers; an application that takes no pings, kSpareSettle after them.
  static constexpr std::chrono::milliseconds kSpareSettle{100};
  static constexpr std::chrono::milliseconds kUnansweredPing{2000};
  // A lent keycode is given back this long after the last key typed on any spare keycode.
  static constexpr std::chrono::milliseconds kRemapHold{3000};

  // mainQueue runs the restore of remapped keycodes. displayName nullptr means $DISPLAY. A
  // display that cannot be opened now is tried again by canInject().
  explicit XTestInputInjector(TaskQueue& mainQueue, const char* displayName = nullptr);
  // Restores remapped keycodes and lets go of keys still held.
  ~XTestInputInjector() override;
  XTestInputInjector(const XTestInputInjector&) = delete;
  XTestInputInjector& operator=(const XTestInputInjector&) = delete;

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

 private:
  struct Impl;
  // Shared so that a restore still queued when the injector goes finds it gone.
  std::shared_ptr<Impl> impl_;
};

}  // namespace tovrane
