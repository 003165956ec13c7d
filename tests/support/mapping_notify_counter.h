#pragma once

#include <memory>

namespace tovrane::test {

// Counts the keymap changes that the X server announces to every client (MappingNotify), on a
// connection and a thread of its own, as a window manager receives them. On $DISPLAY. Xlib
// stays inside the source file: its macros break the headers included after it.
class MappingNotifyCounter {
 public:
  MappingNotifyCounter();
  ~MappingNotifyCounter();
  MappingNotifyCounter(const MappingNotifyCounter&) = delete;
  MappingNotifyCounter& operator=(const MappingNotifyCounter&) = delete;

  bool ok() const;
  // The notifications so far, including every one the server sent before this call.
  int count();
  // Keycodes without any symbol now: those that typing may lend.
  static int unmappedKeycodes();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovrane::test
