/*
 * Checks which bundle identifiers are accepted, with a separate look at the check for disallowed
 * characters.
 */
#include "control/bundle_identifier.h"

#include <gtest/gtest.h>

#include <string>

namespace tovrane {
namespace {

// The limit is 128 bytes: "a." with 126 letters passes and one more fails. The explicit length of
// 11 keeps the text after the NUL, which a plain literal would lose.
TEST(BundleIdentifier, LengthDotAndCharacters) {
  const std::pair<std::string, bool> cases[] = {
      {"org.gnome.Nautilus.desktop", true},
      {"a.b", true},
      {"A_1.b-2", true},
      {"..-", true},
      {"a." + std::string(126, 'b'), true},
      {"a." + std::string(127, 'b'), false},
      {"ab", false},
      {"abcdef", false},
      {"org.exa mple", false},
      {"org.example\n", false},
      {"org.example/x", false},
      {"org.example+x", false},
      {std::string("org.ex\0mple", 11), false},
      {"org.\xC3\xA9t\xC3\xA9", false},
      {"", false},
  };
  for (const auto& [identifier, valid] : cases) {
    SCOPED_TRACE(identifier);
    EXPECT_EQ(isValidBundleID(identifier), valid);
  }
  EXPECT_TRUE(bundleIDContainsDisallowedCharacter("app\xC3\xA9"));
  // No dot is needed here: this check looks at characters alone.
  EXPECT_FALSE(bundleIDContainsDisallowedCharacter("abc"));
}

}  // namespace
}  // namespace tovrane
