#pragma once

#include <array>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace tovrane {

// The keys and modifiers a phone may name in a key combination. Names are matched exactly
// (lower case). The tables are constant from the start, so the validator on the host queue and
// the keyboard on the main thread can read them at the same time.
class KeyCodes {
 public:
  static constexpr std::size_t kKeyCount = 61;

  // Combination keys in table order; tables of key codes run parallel to this one.
  static constexpr std::array<std::string_view, kKeyCount> keyNames{
      "a",      "s",    "d",      "f",    "h",   "g",  "z",  "x",  "c",   "v",     "b",
      "q",      "w",    "e",      "r",    "y",   "t",  "1",  "2",  "3",   "4",     "6",
      "5",      "=",    "9",      "7",    "-",   "8",  "0",  "]",  "o",   "u",     "[",
      "i",      "p",    "return", "l",    "j",   "k",  "n",  "m",  "tab", "space", "delete",
      "escape", "left", "right",  "down", "up",  "f1", "f2", "f3", "f4",  "f5",    "f6",
      "f7",     "f8",   "f9",     "f10",  "f11", "f12"};

  // Modifier names; a combination holds each at most once.
  static constexpr std::array<std::string_view, 4> modifierNames{"cmd", "shift", "option",
                                                                 "control"};

  // Position of a name in keyNames / modifierNames.
  static std::optional<std::size_t> keyIndex(std::string_view name);
  static std::optional<std::size_t> modifierIndex(std::string_view name);

  // A "combo" command's "key" and "mods" values (nullptr when absent): the key is a string of
  // keyNames; "mods", when present, is an array of at most 4 distinct modifier names.
  static bool isValidCombo(const nlohmann::json* key, const nlohmann::json* mods);
};

}  // namespace tovrane
