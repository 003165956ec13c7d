/*
 * Switches the desktop's keyboard layouts, leaving ok_ false if any step fails.
 */
#include "keyboard_layout.h"

#include <X11/XKBlib.h>

#include <chrono>

#include "support/run_program.h"

namespace tovrane::test {

using namespace std::chrono_literals;

SecondLayoutLocked::SecondLayoutLocked() {
  if (runProgram({"setxkbmap", "-layout", "us,ru"}, 10s).exitCode != 0) return;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  XkbStateRec state{};
  // Groups count from 0, so 1 is "ru"; reading the state back makes sure the server took the lock.
  ok_ = XkbLockGroup(display, XkbUseCoreKbd, 1) == True &&
        XkbGetState(display, XkbUseCoreKbd, &state) == Success && state.group == 1;
  XCloseDisplay(display);
}

SecondLayoutLocked::~SecondLayoutLocked() { runProgram({"setxkbmap", "-layout", "us"}, 10s); }

}  // namespace tovrane::test
