#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/input_injector.h"

namespace tovrane {

// The phone's keys: named keys and key combinations, posted as key down then key up (text goes
// through TextTypist). Main thread only. None of them answers the phone; an unknown name does
// nothing.
class KeyboardInput {
 public:
  explicit KeyboardInput(InputInjector& injector) : injector_(injector) {}

  // One of the named keys ("return", "delete", ..., "right") or the special names
  // "playerFullscreen", "shiftReturn", "copy", "paste", "selectAll". True when it was known.
  bool pressNamedKey(std::string_view name);
  // A key of the combination table with modifiers held on key down and key up. True when the
  // key was known; unknown modifier names are ignored.
  bool pressKeyCombo(std::string_view key, const std::vector<std::string>& modifiers);
  // Key down with the `down` modifiers held, then key up with the `up` modifiers.
  void press(PhysicalKey key, KeyModifiers down, KeyModifiers up);

  // Is the name one pressNamedKey knows?
  static bool isNamedKey(std::string_view name);

 private:
  InputInjector& injector_;
};

}  // namespace tovrane
