/*
 * Checks the lookup from key names to physical keys and from modifier names to flags. One test
 * takes every name the table lists and looks it up again, so a listed name with no key, or with a
 * key already taken, fails there. The parameterized tests then pin single names to exact evdev
 * codes and keysyms, and also name inputs that must be refused.
 */
#include "control/linux_key_codes.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <set>
#include <string>
#include <vector>

namespace tovrane {
namespace {

TEST(LinuxKeyCodes, CoversTheSixtyOneNamesWithDistinctKeys) {
  const std::vector<std::string_view> names = LinuxKeyCodes::keyNames();
  EXPECT_EQ(names.size(), 61u);
  // Sets drop duplicates, so a shared code or keysym shows up below as a size smaller than 61.
  std::set<std::uint16_t> codes;
  std::set<std::uint32_t> keysyms;
  for (const std::string_view name : names) {
    const std::optional<PhysicalKey> key = LinuxKeyCodes::key(name);
    // A failed lookup must end the test here, because the lines below dereference the optional.
    ASSERT_TRUE(key) << name;
    // X keycodes are evdev + 8 and must fit the core protocol's 8...255.
    EXPECT_GT(key->evdevCode, 0) << name;
    // The largest code that passes is 247, since 247 + 8 = 255.
    EXPECT_LE(key->evdevCode + 8, 255) << name;
    codes.insert(key->evdevCode);
    keysyms.insert(key->keysym);
  }
  EXPECT_EQ(codes.size(), names.size()) << "two names share a key position";
  EXPECT_EQ(keysyms.size(), names.size()) << "two names share a keysym";
}

struct KeyCase {
  const char* name;
  // nullopt marks a name the lookup must refuse.
  std::optional<PhysicalKey> key;
};

void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

class LinuxKeyTest : public testing::TestWithParam<KeyCase> {};

TEST_P(LinuxKeyTest, MapsTheName) {
  EXPECT_EQ(LinuxKeyCodes::key(GetParam().name), GetParam().key);
}

// Lookup is case-sensitive: "a" has a key but "A" has none. "delete" means the key that erases
// backwards, not the forward delete key.
INSTANTIATE_TEST_SUITE_P(
    Table, LinuxKeyTest,
    testing::Values(KeyCase{"a", PhysicalKey{KEY_A, XK_a}},                       // X keycode 38
                    KeyCase{"delete", PhysicalKey{KEY_BACKSPACE, XK_BackSpace}},  // X keycode 22
                    KeyCase{"return", PhysicalKey{KEY_ENTER, XK_Return}},
                    KeyCase{"=", PhysicalKey{KEY_EQUAL, XK_equal}},
                    KeyCase{"]", PhysicalKey{KEY_RIGHTBRACE, XK_bracketright}},
                    KeyCase{"up", PhysicalKey{KEY_UP, XK_Up}},
                    KeyCase{"f11", PhysicalKey{KEY_F11, XK_F11}}, KeyCase{"A", std::nullopt},
                    KeyCase{"F1", std::nullopt}, KeyCase{"home", std::nullopt},
                    KeyCase{"", std::nullopt}));

struct ModifierCase {
  std::vector<std::string> names;
  KeyModifiers expected;
};

void PrintTo(const ModifierCase& c, std::ostream* out) {
  for (const std::string& name : c.names) *out << name << " ";
}

class LinuxModifierTest : public testing::TestWithParam<ModifierCase> {};

TEST_P(LinuxModifierTest, MapsTheNames) {
  EXPECT_EQ(LinuxKeyCodes::modifiers(GetParam().names), GetParam().expected);
}

// "cmd" and "control" set the same flag, so all four names together give only three flags. Unknown
// names add nothing and raise no error.
INSTANTIATE_TEST_SUITE_P(
    Table, LinuxModifierTest,
    testing::Values(ModifierCase{{}, {}}, ModifierCase{{"cmd"}, {.control = true}},
                    ModifierCase{{"control"}, {.control = true}},
                    ModifierCase{{"option"}, {.alt = true}},
                    ModifierCase{{"shift"}, {.shift = true}},
                    ModifierCase{{"cmd", "option", "shift", "control"},
                                 {.shift = true, .control = true, .alt = true}},
                    ModifierCase{{"Cmd", "alt", "command"}, {}}));

TEST(LinuxKeyCodes, NamesTheFourModifiers) {
  EXPECT_EQ(LinuxKeyCodes::modifierNames(),
            (std::vector<std::string_view>{"cmd", "shift", "option", "control"}));
}

}  // namespace
}  // namespace tovrane
