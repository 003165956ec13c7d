#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tovrane::test {

// Bits of SeenEvent::state, spelled out so tests need no Xlib header.
inline constexpr unsigned kShiftMask = 1 << 0;
inline constexpr unsigned kControlMask = 1 << 2;

// One pointer or key event as a client window saw it.
struct SeenEvent {
  enum class Kind { buttonPress, buttonRelease, keyPress, keyRelease, motion };

  Kind kind = Kind::motion;
  int x = 0;  // root position
  int y = 0;
  unsigned button = 0;       // buttons
  unsigned keycode = 0;      // keys
  unsigned state = 0;        // modifier and button mask before the event
  std::uint64_t keysym = 0;  // keys: what the keymap gives for keycode and Shift at reading time
};

// An X client of its own: a window covering the screen, above everything, with the keyboard
// focus, that records what reaches it - the way a Linux application sees injected input.
// Recorders take turns on a display (a file lock held for the recorder's life), so tests that
// run in parallel never see each other's pointer and keys.
class XEventRecorder {
 public:
  enum class Placement {
    // Outside the window manager's care: no frame, and the active window stays unset.
    aboveAll,
    // An application window that the window manager frames and makes the active window.
    activeWindow,
  };

  // Opens $DISPLAY, waiting for the display's turn. Throws std::runtime_error when it cannot.
  explicit XEventRecorder(Placement placement = Placement::aboveAll);
  ~XEventRecorder();
  XEventRecorder(const XEventRecorder&) = delete;
  XEventRecorder& operator=(const XEventRecorder&) = delete;

  // Reads events until `enough` says so or five seconds pass; returns every event read. Keysyms
  // are looked up while reading, before a temporary keymap change can be undone.
  std::vector<SeenEvent> collect(const std::function<bool(const std::vector<SeenEvent>&)>& enough);
  // Reads until `count` events of the kind arrived (or time is up); returns only those.
  std::vector<SeenEvent> collectKind(SeenEvent::Kind kind, std::size_t count);
  // A left-button drag towards the target as the application saw it, read until a button
  // release: "press x,y" and "release x,y" for the buttons, and "held at x,y" once a motion with
  // the left button held reaches the target.
  std::vector<std::string> collectDrag(std::pair<int, int> target);
  // Every key press, Shift and Control included, read until `count` presses of other keys
  // arrived (or time is up).
  std::vector<SeenEvent> collectKeyPresses(std::size_t count);

  // Every keycode whose plain or shifted level gives the keysym, per the server's current map.
  std::vector<unsigned> keycodesFor(std::uint64_t keysym);

 private:
  struct Impl;
  Impl* impl_;
};

// A press of Shift or Control, which typing and key combinations hold around other keys.
bool isModifierPress(const SeenEvent& press);
// The keysyms of the key presses, leaving out Shift and Control.
std::vector<std::uint64_t> typedKeysyms(const std::vector<SeenEvent>& presses);

// Where `xdotool getmouselocation` says the pointer is; nothing when it keeps failing.
std::optional<std::pair<int, int>> xdotoolPointerLocation();

}  // namespace tovrane::test
