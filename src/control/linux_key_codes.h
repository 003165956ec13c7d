#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/input_injector.h"

namespace tovrane {

// The phone's key and modifier names on a Linux desktop. Keys are positional, like the phone's
// key codes: each name is the evdev code of its place on a US keyboard, with the keysym it
// produces there for keymaps that put keys elsewhere. "delete" is the key left of the backspace
// position (BackSpace), as on the phone's keyboard. The modifier "cmd" is Control, the key Linux
// applications use for their shortcuts, so cmd+c copies.
class LinuxKeyCodes {
 public:
  // The key of a combination key name (names match exactly); nothing for other names.
  static std::optional<PhysicalKey> key(std::string_view name);
  // Every key name, in table order.
  static std::vector<std::string_view> keyNames();

  // The modifiers of "cmd", "control", "option" and "shift"; other names are ignored.
  static KeyModifiers modifiers(const std::vector<std::string>& names);
  static bool isModifier(std::string_view name);
  static std::vector<std::string_view> modifierNames();
};

}  // namespace tovrane
