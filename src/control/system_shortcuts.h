#pragma once

#include <string_view>

#include "control/keyboard_input.h"
#include "platform/input_injector.h"
#include "platform/power.h"
#include "platform/window_manager_actions.h"

namespace tovrane {

// The phone's ten system shortcuts, each mapped to the Linux desktop's nearest equivalent:
//   showDesktop                          the window manager's showing-desktop mode (toggled)
//   spaceLeft, spaceRight                the previous or next virtual desktop
//   closeWindow, minimizeWindow          close or iconify the active window
//   appSwitcher                          Alt+Tab
//   lock                                 the session lock
//   spotlight, missionControl, appExpose a tap of the Super key, which opens the launcher or
//                                        overview on the common desktops
// Main thread only; nothing is answered to the phone.
class SystemShortcuts {
 public:
  SystemShortcuts(InputInjector& injector, WindowManagerActions& windowManager, Power& power)
      : keyboard_(injector), windowManager_(windowManager), power_(power) {}

  // Performs the named shortcut; false (and nothing happens) for a name outside the ten.
  bool perform(std::string_view name);

  // Is the name one of the ten?
  static bool isKnown(std::string_view name);

 private:
  KeyboardInput keyboard_;
  WindowManagerActions& windowManager_;
  Power& power_;
};

}  // namespace tovrane
