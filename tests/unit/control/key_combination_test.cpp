/*
 * Checks isValidKeyCombination against a table of JSON values: the key must be a known name, and
 * the modifiers, if given, an array of distinct known names.
 */
#include "control/key_combination.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tovrane {
namespace {

TEST(KeyCombination, KeyFromTheTableAndDistinctModifiers) {
  using Json = nlohmann::json;
  const Json key = "t";
  struct Case {
    std::optional<Json> key;
    std::optional<Json> mods;
    bool valid;
  };
  // Case matters for keys and modifiers alike. A single modifier still needs an array, so the bare
  // string "cmd" fails. Five entries cannot be distinct when four names exist, hence the repeated
  // "cmd".
  const Case cases[] = {
      {key, std::nullopt, true},
      {Json("f12"), std::nullopt, true},
      {Json("="), std::nullopt, true},
      {key, Json::array(), true},
      {key, Json{"cmd", "shift"}, true},
      {key, Json{"control", "option", "shift", "cmd"}, true},
      {key, Json{"cmd", "cmd"}, false},
      {key, Json{"cmd", "shift", "option", "control", "cmd"}, false},
      {key, Json{"CMD"}, false},
      {key, Json{"fn"}, false},
      {key, Json{Json::array()}, false},
      {key, Json(nullptr), false},
      {key, Json("cmd"), false},
      {std::nullopt, std::nullopt, false},
      {Json(nullptr), std::nullopt, false},
      {Json(0), std::nullopt, false},
      {Json("T"), std::nullopt, false},
      {Json("copy"), std::nullopt, false},
      {Json("home"), std::nullopt, false},
  };
  for (const auto& [keyValue, modsValue, valid] : cases) {
    // An absent value is traced as "absent" and a JSON null as "null", which keeps such cases
    // apart in a failure.
    SCOPED_TRACE((keyValue ? keyValue->dump() : "absent") + " " +
                 (modsValue ? modsValue->dump() : "absent"));
    EXPECT_EQ(
        isValidKeyCombination(keyValue ? &*keyValue : nullptr, modsValue ? &*modsValue : nullptr),
        valid);
  }
}

}  // namespace
}  // namespace tovrane
