#pragma once

#include <chrono>
#include <memory>

#include "base/task_queue.h"
#include "platform/input_injector.h"

namespace tovrane {

// Input on an X server through the XTEST extension, over a connection of its own. Main thread
// only. Keys are found by position (X keycode = evdev code + 8) when the keymap agrees, else by
// keysym. Text is typed keysym by keysym; a character the keymap lacks is put on a spare keycode
// (one without symbols) for as long as applications may still be looking it up.
class XTestInputInjector final : public InputInjector {
 public:
  // A keycode remapped for typing keeps its character this long after its last use: clients
  // translate a key event when they read it, which may be well after it was sent.
  static constexpr std::chrono::milliseconds kRemapHold{1000};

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
  void buttonDown(MouseButton button) override;
  void buttonUp(MouseButton button) override;
  void scrollWheel(const Uuid& phone, std::int32_t vertical, std::int32_t horizontal) override;
  void forgetPhone(const Uuid& phone) override;
  void keyDown(PhysicalKey key, KeyModifiers modifiers) override;
  void keyUp(PhysicalKey key, KeyModifiers modifiers) override;
  void typeText(std::u16string_view units) override;

 private:
  struct Impl;
  // Shared so that a restore still queued when the injector goes finds it gone.
  std::shared_ptr<Impl> impl_;
};

}  // namespace tovrane
