#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tovrane::test {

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
  // Opens $DISPLAY, waiting for the display's turn. Throws std::runtime_error when it cannot.
  XEventRecorder();
  ~XEventRecorder();
  XEventRecorder(const XEventRecorder&) = delete;
  XEventRecorder& operator=(const XEventRecorder&) = delete;

  // Reads events until `enough` says so or five seconds pass; returns every event read. Keysyms
  // are looked up while reading, before a temporary keymap change can be undone.
  std::vector<SeenEvent> collect(const std::function<bool(const std::vector<SeenEvent>&)>& enough);
  // Reads until `count` events of the kind arrived (or time is up); returns only those.
  std::vector<SeenEvent> collectKind(SeenEvent::Kind kind, std::size_t count);

  // Every keycode whose plain or shifted level gives the keysym, per the server's current map.
  std::vector<unsigned> keycodesFor(std::uint64_t keysym);

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace tovrane::test
