#include "control/keyboard_input.h"

#include <algorithm>
#include <array>
#include <optional>

#include "control/linux_key_codes.h"

namespace tovrane {

namespace {

// Named keys of the "key" command, by their names in the combination table.
constexpr std::array<std::string_view, 9> kNamedKeys{"return", "delete", "escape", "tab",  "space",
                                                     "up",     "down",   "left",   "right"};

// Special names, tested before the named keys: a key with modifiers on key down only. Editing
// shortcuts use Control, as Linux applications do.
struct SpecialKey {
  std::string_view name;
  std::string_view key;
  KeyModifiers down;
};
constexpr std::array<SpecialKey, 5> kSpecialKeys{{
    {"playerFullscreen", "f", {}},
    {"shiftReturn", "return", {.shift = true}},
    {"copy", "c", {.control = true}},
    {"paste", "v", {.control = true}},
    {"selectAll", "a", {.control = true}},
}};

const SpecialKey* findSpecialKey(std::string_view name) {
  const auto found = std::find_if(kSpecialKeys.begin(), kSpecialKeys.end(),
                                  [&](const SpecialKey& special) { return special.name == name; });
  return found == kSpecialKeys.end() ? nullptr : &*found;
}

bool isPlainNamedKey(std::string_view name) {
  return std::find(kNamedKeys.begin(), kNamedKeys.end(), name) != kNamedKeys.end();
}

}  // namespace

bool KeyboardInput::pressNamedKey(std::string_view name) {
  if (const SpecialKey* special = findSpecialKey(name)) {
    press(*LinuxKeyCodes::key(special->key), special->down, {});
    return true;
  }
  if (!isPlainNamedKey(name)) return false;
  press(*LinuxKeyCodes::key(name), {}, {});
  return true;
}

bool KeyboardInput::isNamedKey(std::string_view name) {
  return findSpecialKey(name) != nullptr || isPlainNamedKey(name);
}

bool KeyboardInput::pressKeyCombo(std::string_view key, const std::vector<std::string>& modifiers) {
  const std::optional<PhysicalKey> physical = LinuxKeyCodes::key(key);
  if (!physical) return false;
  const KeyModifiers held = LinuxKeyCodes::modifiers(modifiers);
  press(*physical, held, held);
  return true;
}

void KeyboardInput::press(PhysicalKey key, KeyModifiers down, KeyModifiers up) {
  injector_.keyDown(key, down);
  injector_.keyUp(key, up);
}

}  // namespace tovrane
