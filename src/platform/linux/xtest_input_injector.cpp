#include "platform/linux/xtest_input_injector.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <linux/input-event-codes.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/linux/wheel_click_accumulator.h"
#include "platform/linux/x11_connection.h"

namespace tovrane {

namespace {

constexpr unsigned kLeftButton = 1;
constexpr unsigned kRightButton = 3;
constexpr unsigned kWheelUp = 4;
constexpr unsigned kWheelDown = 5;
constexpr unsigned kWheelLeft = 6;
constexpr unsigned kWheelRight = 7;
// A validated scroll is at most 4096 pixels (137 clicks); anything beyond this is not posted,
// so a wild value cannot keep the main thread busy.
constexpr std::int64_t kMaxClicksPerScroll = 1000;
// Positions beyond this are no desktop's; they are ignored rather than overflow an int.
constexpr double kMaxCoordinate = 1 << 30;

constexpr PhysicalKey kShiftKey{KEY_LEFTSHIFT, XK_Shift_L};
constexpr PhysicalKey kControlKey{KEY_LEFTCTRL, XK_Control_L};
constexpr PhysicalKey kAltKey{KEY_LEFTALT, XK_Alt_L};
constexpr int kEvdevToXKeycode = 8;

// The keysym that types a character: Latin-1 characters are their own keysyms, the rest of
// Unicode lives at 0x01000000 + code point. Control characters other than tab and line breaks
// have no key; 0 then.
KeySym keysymForCharacter(char32_t c) {
  if (c == u'\n' || c == u'\r') return XK_Return;
  if (c == u'\t') return XK_Tab;
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return 0;
  if (c <= 0xFF) return c;
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return 0;
  return 0x01000000 | c;
}

// The code points of UTF-16 text; unpaired surrogates are dropped.
std::vector<char32_t> codePoints(std::u16string_view units) {
  std::vector<char32_t> points;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      points.push_back(0x10000 + ((char32_t(unit) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (!high && !low) {
      points.push_back(unit);
    }
  }
  return points;
}

}  // namespace

struct XTestInputInjector::Impl {
  // Where a keysym sits in the keymap: the keycode, and whether Shift selects it.
  struct Placement {
    KeyCode keycode = 0;
    bool shifted = false;
  };
  // A spare keycode that carries a character for typing until it is restored.
  struct Remap {
    KeyCode keycode = 0;
    KeySym keysym = NoSymbol;
    std::uint64_t lastUse = 0;
  };

  Impl(TaskQueue& queue, const char* displayName) : mainQueue(queue), connection(displayName) {}

  Display* display() const { return connection.get(); }

  void open() {
    if (display() != nullptr) return;
    Display* opened = connection.open();
    if (opened == nullptr) return;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    xtest = XTestQueryExtension(opened, &eventBase, &errorBase, &major, &minor) == True;
    XDisplayKeycodes(opened, &minKeycode, &maxKeycode);
  }

  void close() {
    if (display() == nullptr) return;
    releaseHeldKeys();
    restoreRemaps();
    connection.close();
  }

  // The display when events can be posted, after dropping what the server sent us unasked
  // (MappingNotify reaches every client; nothing else reads this connection).
  Display* ready() {
    if (display() == nullptr || !xtest) return nullptr;
    while (XPending(display()) > 0) {
      XEvent event;
      XNextEvent(display(), &event);
    }
    return display();
  }

  // Keyboard operations read the keymap afresh: the user may switch layouts at any time, and
  // Xlib's own cache follows only when the client handles MappingNotify.
  void loadKeymap() {
    const int count = maxKeycode - minKeycode + 1;
    int perKeycode = 0;
    KeySym* syms =
        XGetKeyboardMapping(display(), static_cast<KeyCode>(minKeycode), count, &perKeycode);
    keymap.clear();
    symsPerKeycode = 0;
    if (syms == nullptr) return;
    symsPerKeycode = perKeycode;
    keymap.assign(syms, syms + static_cast<std::size_t>(count) * perKeycode);
    XFree(syms);
  }

  KeySym symAt(int keycode, int index) const {
    if (keycode < minKeycode || keycode > maxKeycode || index >= symsPerKeycode) return NoSymbol;
    return keymap[static_cast<std::size_t>(keycode - minKeycode) * symsPerKeycode + index];
  }

  bool isMapped(int keycode) const {
    for (int i = 0; i < symsPerKeycode; ++i) {
      if (symAt(keycode, i) != NoSymbol) return true;
    }
    return false;
  }

  bool produces(int keycode, KeySym keysym) const {
    for (int i = 0; i < symsPerKeycode; ++i) {
      if (symAt(keycode, i) == keysym) return true;
    }
    return false;
  }

  // The keysym on the first group's plain or shifted level, which typing can reach with Shift
  // alone; other levels need modifiers whose keys differ between layouts.
  std::optional<Placement> typingPlacement(KeySym keysym) const {
    for (int level = 0; level < std::min(2, symsPerKeycode); ++level) {
      for (int keycode = minKeycode; keycode <= maxKeycode; ++keycode) {
        if (symAt(keycode, level) == keysym) {
          return Placement{static_cast<KeyCode>(keycode), level == 1};
        }
      }
    }
    return std::nullopt;
  }

  // The key at its evdev position when that key produces the expected keysym; else wherever the
  // keymap has that keysym; else the position regardless, as a positional key code means.
  KeyCode resolve(PhysicalKey key) const {
    const int positional = key.evdevCode + kEvdevToXKeycode;
    const bool inRange = positional >= minKeycode && positional <= maxKeycode;
    if (inRange && produces(positional, key.keysym)) return static_cast<KeyCode>(positional);
    for (int keycode = minKeycode; keycode <= maxKeycode; ++keycode) {
      if (produces(keycode, key.keysym)) return static_cast<KeyCode>(keycode);
    }
    if (inRange && isMapped(positional)) return static_cast<KeyCode>(positional);
    return 0;
  }

  void fakeKey(KeyCode keycode, bool down) {
    if (keycode != 0) XTestFakeKeyEvent(display(), keycode, down ? True : False, CurrentTime);
  }

  void setModifier(bool& held, bool wanted, PhysicalKey key) {
    if (held == wanted) return;
    fakeKey(resolve(key), wanted);
    held = wanted;
  }

  // Presses and releases modifier keys until exactly `wanted` are held by us.
  void holdModifiers(KeyModifiers wanted) {
    setModifier(heldModifiers.control, wanted.control, kControlKey);
    setModifier(heldModifiers.alt, wanted.alt, kAltKey);
    setModifier(heldModifiers.shift, wanted.shift, kShiftKey);
  }

  void releaseHeldKeys() {
    if (!xtest) return;
    for (const auto& [evdev, keycode] : pressedKeys) fakeKey(keycode, false);
    pressedKeys.clear();
    if (heldModifiers.any()) {
      loadKeymap();
      holdModifiers({});
    }
    XFlush(display());
  }

  // A spare keycode carrying `keysym`: one already carrying it, a free one, or else the one
  // used longest ago. 0 when the keymap has no spare keycode at all.
  KeyCode remapSpare(KeySym keysym) {
    Remap* chosen = nullptr;
    for (Remap& remap : remaps) {
      if (remap.keysym == keysym) return remap.keycode;
    }
    for (int keycode = maxKeycode; keycode >= minKeycode && chosen == nullptr; --keycode) {
      if (!isMapped(keycode)) {
        remaps.push_back({static_cast<KeyCode>(keycode), NoSymbol, 0});
        chosen = &remaps.back();
      }
    }
    if (chosen == nullptr && !remaps.empty()) {
      chosen = &*std::min_element(remaps.begin(), remaps.end(), [](const Remap& a, const Remap& b) {
        return a.lastUse < b.lastUse;
      });
    }
    if (chosen == nullptr) return 0;
    // Both levels, so that neither Shift nor the case rules of a lone keysym change it.
    KeySym syms[2] = {keysym, keysym};
    // A keymap change the server refuses must not end the process.
    X11ErrorTrap trap(display());
    XChangeKeyboardMapping(display(), chosen->keycode, 2, syms, 1);
    if (trap.failed()) return 0;
    chosen->keysym = keysym;
    for (int i = 0; i < symsPerKeycode; ++i) {
      keymap[static_cast<std::size_t>(chosen->keycode - minKeycode) * symsPerKeycode + i] =
          i < 2 ? keysym : NoSymbol;
    }
    return chosen->keycode;
  }

  // Returns whether a spare keycode was used.
  bool typeKeysym(KeySym keysym) {
    std::optional<Placement> placement = typingPlacement(keysym);
    bool remapped = false;
    if (!placement) {
      // The server has the new mapping (synced) before the key that relies on it is pressed.
      const KeyCode spare = remapSpare(keysym);
      if (spare == 0) return false;
      placement = Placement{spare, false};
    }
    for (Remap& remap : remaps) {
      if (remap.keycode == placement->keycode) {
        remap.lastUse = ++useCounter;
        remapped = true;
      }
    }
    holdModifiers({.shift = placement->shifted});
    fakeKey(placement->keycode, true);
    fakeKey(placement->keycode, false);
    holdModifiers({});
    return remapped;
  }

  void restoreRemaps() {
    if (remaps.empty() || display() == nullptr) return;
    X11ErrorTrap trap(display());
    for (const Remap& remap : remaps) {
      KeySym none = NoSymbol;
      XChangeKeyboardMapping(display(), remap.keycode, 1, &none, 1);
    }
    remaps.clear();
  }

  void scheduleRestore(const std::shared_ptr<Impl>& self) {
    const std::uint64_t generation = ++restoreGeneration;
    std::weak_ptr<Impl> weak = self;
    mainQueue.postAfter(kRemapHold, [weak, generation] {
      const std::shared_ptr<Impl> impl = weak.lock();
      if (impl && impl->restoreGeneration == generation) impl->restoreRemaps();
    });
  }

  void postButton(MouseButton button, bool down) {
    if (ready() == nullptr) return;
    XTestFakeButtonEvent(display(), button == MouseButton::right ? kRightButton : kLeftButton,
                         down ? True : False, CurrentTime);
    XFlush(display());
  }

  void postWheel(std::int64_t clicks, unsigned positiveButton, unsigned negativeButton) {
    const unsigned button = clicks > 0 ? positiveButton : negativeButton;
    const std::int64_t count = std::min(clicks < 0 ? -clicks : clicks, kMaxClicksPerScroll);
    for (std::int64_t i = 0; i < count; ++i) {
      XTestFakeButtonEvent(display(), button, True, CurrentTime);
      XTestFakeButtonEvent(display(), button, False, CurrentTime);
    }
  }

  TaskQueue& mainQueue;
  X11Display connection;
  bool xtest = false;
  int minKeycode = 8;
  int maxKeycode = 255;
  int symsPerKeycode = 0;
  std::vector<KeySym> keymap;
  KeyModifiers heldModifiers;
  // The keycode each key went down on, so its key up matches even if the keymap changed.
  std::map<std::uint16_t, KeyCode> pressedKeys;
  std::vector<Remap> remaps;
  std::uint64_t useCounter = 0;
  std::uint64_t restoreGeneration = 0;
  WheelClickAccumulator wheel;
};

XTestInputInjector::XTestInputInjector(TaskQueue& mainQueue, const char* displayName)
    : impl_(std::make_shared<Impl>(mainQueue, displayName)) {
  impl_->open();
}

XTestInputInjector::~XTestInputInjector() { impl_->close(); }

bool XTestInputInjector::canInject() {
  impl_->open();
  return impl_->display() != nullptr && impl_->xtest;
}

std::optional<PointerPoint> XTestInputInjector::pointerLocation() {
  Display* display = impl_->ready();
  if (display == nullptr) return std::nullopt;
  Window root = 0, child = 0;
  int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
  unsigned mask = 0;
  if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &windowX,
                     &windowY, &mask)) {
    return std::nullopt;  // the pointer is on another screen of this server
  }
  return PointerPoint{double(rootX), double(rootY)};
}

void XTestInputInjector::moveTo(PointerPoint point) {
  Display* display = impl_->ready();
  if (display == nullptr || !std::isfinite(point.x) || !std::isfinite(point.y)) return;
  if (std::abs(point.x) > kMaxCoordinate || std::abs(point.y) > kMaxCoordinate) return;
  XTestFakeMotionEvent(display, DefaultScreen(display), static_cast<int>(std::lround(point.x)),
                       static_cast<int>(std::lround(point.y)), CurrentTime);
  XFlush(display);
}

void XTestInputInjector::buttonDown(MouseButton button) { impl_->postButton(button, true); }

void XTestInputInjector::buttonUp(MouseButton button) { impl_->postButton(button, false); }

void XTestInputInjector::scrollWheel(const Uuid& phone, std::int32_t vertical,
                                     std::int32_t horizontal) {
  Display* display = impl_->ready();
  if (display == nullptr) return;
  const WheelClicks clicks = impl_->wheel.add(phone, vertical, horizontal);
  impl_->postWheel(clicks.vertical, kWheelUp, kWheelDown);
  impl_->postWheel(clicks.horizontal, kWheelLeft, kWheelRight);
  XFlush(display);
}

void XTestInputInjector::forgetPhone(const Uuid& phone) { impl_->wheel.forget(phone); }

void XTestInputInjector::keyDown(PhysicalKey key, KeyModifiers modifiers) {
  Display* display = impl_->ready();
  if (display == nullptr) return;
  impl_->loadKeymap();
  impl_->holdModifiers(modifiers);
  const KeyCode keycode = impl_->resolve(key);
  if (keycode != 0) {
    impl_->fakeKey(keycode, true);
    impl_->pressedKeys[key.evdevCode] = keycode;
  }
  XFlush(display);
}

void XTestInputInjector::keyUp(PhysicalKey key, KeyModifiers modifiers) {
  Display* display = impl_->ready();
  if (display == nullptr) return;
  impl_->loadKeymap();
  impl_->holdModifiers(modifiers);
  const auto pressed = impl_->pressedKeys.find(key.evdevCode);
  if (pressed != impl_->pressedKeys.end()) {
    impl_->fakeKey(pressed->second, false);
    impl_->pressedKeys.erase(pressed);
  } else {
    impl_->fakeKey(impl_->resolve(key), false);
  }
  impl_->holdModifiers({});
  XFlush(display);
}

void XTestInputInjector::typeText(std::u16string_view units) {
  Display* display = impl_->ready();
  if (display == nullptr) return;
  impl_->loadKeymap();
  impl_->holdModifiers({});
  bool remapped = false;
  char32_t previous = 0;
  for (const char32_t c : codePoints(units)) {
    // CR LF is one line break, not two.
    const bool secondHalfOfCrLf = c == U'\n' && previous == U'\r';
    previous = c;
    const KeySym keysym = keysymForCharacter(c);
    if (keysym == 0 || secondHalfOfCrLf) continue;
    remapped = impl_->typeKeysym(keysym) || remapped;
  }
  if (remapped) impl_->scheduleRestore(impl_);
  XFlush(display);
}

}  // namespace tovrane
