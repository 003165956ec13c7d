#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/uuid.h"

namespace tovrane {

// A position in the global desktop space: points (pixels on X11), origin at the top-left corner
// of the desktop, y growing downwards - the space of DisplayBounds.
struct PointerPoint {
  double x = 0;
  double y = 0;

  bool operator==(const PointerPoint&) const = default;
};

enum class MouseButton { left, right };

// Modifier keys held while a key goes down or up. The phone's "cmd" arrives here as control,
// the key Linux applications use for their shortcuts.
struct KeyModifiers {
  bool shift = false;
  bool control = false;
  bool alt = false;

  bool any() const { return shift || control || alt; }
  bool operator==(const KeyModifiers&) const = default;
};

// A key by its position on the keyboard: the Linux evdev code (<linux/input-event-codes.h>),
// plus the keysym it produces on a US layout, for keymaps that do not put it at that position.
struct PhysicalKey {
  std::uint16_t evdevCode = 0;
  std::uint32_t keysym = 0;

  bool operator==(const PhysicalKey&) const = default;
};

// How far typeText got.
struct TypedText {
  std::size_t units = 0;                  // leading code units typed or skipped
  std::chrono::nanoseconds retryAfter{};  // when fewer than all: wait this long, then go on
};

// Synthetic pointer and keyboard input on the user's desktop. Main thread only, like every
// desktop call. Operations that cannot be carried out (no display, a key the keymap lacks) are
// skipped silently: the phone gets no error for a lost event.
class InputInjector {
 public:
  virtual ~InputInjector() = default;

  // Events can be injected: a display is open and offers XTEST. Asking again re-checks, so a
  // desktop that appears later is found.
  virtual bool canInject() = 0;

  // Where the pointer is now; nothing when that cannot be read.
  virtual std::optional<PointerPoint> pointerLocation() = 0;
  // Moves the pointer to an absolute position; with a button held this is a drag. Positions are
  // rounded to whole pixels; non-finite ones are ignored.
  virtual void moveTo(PointerPoint point) = 0;
  // Moves the pointer by a relative motion, as a mouse does: the desktop stops it at the edge
  // of the screen, and panels that watch the edge feel the push. Deltas are whole pixels.
  virtual void moveBy(int dx, int dy) = 0;

  // Press and release at the current pointer position.
  virtual void buttonDown(MouseButton button) = 0;
  virtual void buttonUp(MouseButton button) = 0;

  // A click of click state n: X11 events carry no click state, so applications count presses,
  // and a double click is two down/up pairs. A state below 1 counts as 1.
  void click(MouseButton button, int clickState) {
    for (int i = 0; i < (clickState < 1 ? 1 : clickState); ++i) {
      buttonDown(button);
      buttonUp(button);
    }
  }

  // Scroll-wheel deltas in pixels from one phone, in wheel convention: positive vertical scrolls
  // up, positive horizontal scrolls left. The desktop scrolls in whole wheel clicks; what does
  // not make a full click is kept for that phone's next scroll.
  virtual void scrollWheel(const Uuid& phone, std::int32_t vertical, std::int32_t horizontal) = 0;
  // Drops what is kept for a phone that has gone (its scroll remainder).
  virtual void forgetPhone(const Uuid& phone) = 0;

  // A key event with exactly these modifiers held. Modifiers are pressed and released around
  // the key as needed, and none stays held after a key up: each event carries its own
  // modifiers, as the phone's commands expect.
  virtual void keyDown(PhysicalKey key, KeyModifiers modifiers) = 0;
  virtual void keyUp(PhysicalKey key, KeyModifiers modifiers) = 0;

  // Types UTF-16 text character by character, whatever the keyboard layout, as far as it can
  // now. CR and LF are each a Return; unpaired surrogates and other control characters are
  // skipped. Stops early when the next character must wait until applications have read the
  // keys typed before it (a character without a key of its own borrows one): the rest is typed
  // by calling again after `retryAfter`. `following` is the text that comes next: it is not
  // typed now, but keys for its characters may be set up together with those of `units`.
  virtual TypedText typeText(std::u16string_view units, std::u16string_view following = {}) = 0;
};

}  // namespace tovrane
