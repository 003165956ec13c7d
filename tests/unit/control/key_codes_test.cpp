/*
 * Checks the tables of key and modifier names in KeyCodes, and the rule that decides whether a key
 * and modifiers taken from JSON form a valid combination. Lookups give a position in the table or
 * nothing.
 */
#include "control/key_codes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tovrane {
namespace {

TEST(KeyCodes, TablesHoldDistinctNames) {
  // The set merges equal names, so a duplicate that replaced another name would bring the count
  // below 61.
  const std::set<std::string_view> keys(KeyCodes::keyNames.begin(), KeyCodes::keyNames.end());
  EXPECT_EQ(keys.size(), 61u);
  EXPECT_FALSE(keys.contains(""));
  for (const char* name : {"a", "2", "=", "-", "]", "[", "return", "escape", "up", "f1", "f12"}) {
    EXPECT_TRUE(KeyCodes::keyIndex(name)) << name;
  }
  // Lookup respects case, and names of actions such as "copy" are not keys.
  for (const char* name : {"A", "F5", "copy", "shiftReturn", "home", "/", "10"}) {
    EXPECT_FALSE(KeyCodes::keyIndex(name)) << name;
  }
  // These positions are fixed: moving an entry breaks them even if the names stay the same.
  EXPECT_EQ(KeyCodes::keyIndex("a"), 0u);
  EXPECT_EQ(KeyCodes::keyIndex("f12"), 60u);
  EXPECT_EQ(KeyCodes::modifierIndex("control"), 3u);
  EXPECT_FALSE(KeyCodes::modifierIndex("ctrl"));
}

TEST(KeyCodes, CombinationCheck) {
  using Json = nlohmann::json;
  const Json key = "t";
  struct Case {
    std::optional<Json> key;
    std::optional<Json> mods;
    bool valid;
  };
  const Case cases[] = {
      {key, std::nullopt, true},
      {key, Json::array(), true},
      {key, Json{"cmd", "shift"}, true},
      {key, Json{"control", "option", "shift", "cmd"}, true},
      {key, Json{"cmd", "cmd"}, false},
      {key, Json{"cmd", "shift", "option", "control", "fn"}, false},
      {key, Json{"CMD"}, false},
      {key, Json{Json::array()}, false},
      {key, Json(nullptr), false},
      {key, Json::object(), false},
      {std::nullopt, std::nullopt, false},
      {Json(nullptr), std::nullopt, false},
      {Json(0), std::nullopt, false},
      {Json("T"), std::nullopt, false},
  };
  for (const auto& [keyValue, modsValue, valid] : cases) {
    SCOPED_TRACE((keyValue ? keyValue->dump() : "absent") + " " +
                 (modsValue ? modsValue->dump() : "absent"));
    // An absent value is passed as a null pointer, which differs from a JSON null: modifiers may
    // be absent but not null.
    EXPECT_EQ(
        KeyCodes::isValidCombo(keyValue ? &*keyValue : nullptr, modsValue ? &*modsValue : nullptr),
        valid);
  }
}

}  // namespace
}  // namespace tovrane
