/*
 * Turns a shortcut name from the phone into one desktop action. The table maps names to actions,
 * and both isKnown and perform look names up through findShortcut, so they cannot disagree.
 * perform then hands the action to the window manager, the power interface or the keyboard.
 */
#include "control/system_shortcuts.h"

#include <X11/keysym.h>
#include <linux/input-event-codes.h>

#include <algorithm>
#include <array>

#include "control/linux_key_codes.h"

namespace tovrane {

namespace {

enum class Action {
  showDesktop,
  previousDesktop,
  nextDesktop,
  closeWindow,
  minimizeWindow,
  switchApps,
  lock,
  tapSuper,
};

struct Shortcut {
  std::string_view name;
  Action action;
};

// Several names may share an action, as the three for tapSuper do. The array size is fixed, so a
// new row needs a new count, and a new action also needs a case in perform.
constexpr std::array<Shortcut, 10> kShortcuts{{
    {"lock", Action::lock},
    {"spotlight", Action::tapSuper},
    {"missionControl", Action::tapSuper},
    {"appSwitcher", Action::switchApps},
    {"showDesktop", Action::showDesktop},
    {"closeWindow", Action::closeWindow},
    {"minimizeWindow", Action::minimizeWindow},
    {"appExpose", Action::tapSuper},
    {"spaceLeft", Action::previousDesktop},
    {"spaceRight", Action::nextDesktop},
}};

constexpr PhysicalKey kSuperKey{KEY_LEFTMETA, XK_Super_L};

// Matches the exact spelling, case included. The pointer leads into the constant table, so it
// stays valid.
const Shortcut* findShortcut(std::string_view name) {
  const auto found = std::find_if(kShortcuts.begin(), kShortcuts.end(),
                                  [&](const Shortcut& shortcut) { return shortcut.name == name; });
  return found == kShortcuts.end() ? nullptr : &*found;
}

}  // namespace

bool SystemShortcuts::isKnown(std::string_view name) { return findShortcut(name) != nullptr; }

bool SystemShortcuts::perform(std::string_view name) {
  const Shortcut* found = findShortcut(name);
  if (found == nullptr) return false;
  switch (found->action) {
    case Action::showDesktop:
      windowManager_.toggleShowingDesktop();
      break;
    case Action::previousDesktop:
      windowManager_.switchDesktop(-1);
      break;
    case Action::nextDesktop:
      windowManager_.switchDesktop(+1);
      break;
    case Action::closeWindow:
      windowManager_.closeActiveWindow();
      break;
    case Action::minimizeWindow:
      windowManager_.minimizeActiveWindow();
      break;
    case Action::switchApps:
      keyboard_.press(*LinuxKeyCodes::key("tab"), {.alt = true}, {.alt = true});
      break;
    case Action::lock:
      power_.lockScreen();
      break;
    case Action::tapSuper:
      keyboard_.press(kSuperKey, {}, {});
      break;
  }
  // Means that the name was known; the outcome of the action is not examined.
  return true;
}

}  // namespace tovrane
