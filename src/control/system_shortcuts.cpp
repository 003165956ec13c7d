#include "control/system_shortcuts.h"

#include <X11/keysym.h>
#include <linux/input-event-codes.h>

#include <array>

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
constexpr PhysicalKey kTabKey{KEY_TAB, XK_Tab};

}  // namespace

bool SystemShortcuts::perform(std::string_view name) {
  const Shortcut* found = nullptr;
  for (const Shortcut& shortcut : kShortcuts) {
    if (shortcut.name == name) found = &shortcut;
  }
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
      tap(kTabKey, {.alt = true});
      break;
    case Action::lock:
      power_.lockScreen();
      break;
    case Action::tapSuper:
      tap(kSuperKey, {});
      break;
  }
  return true;
}

void SystemShortcuts::tap(PhysicalKey key, KeyModifiers modifiers) {
  injector_.keyDown(key, modifiers);
  injector_.keyUp(key, modifiers);
}

}  // namespace tovrane
