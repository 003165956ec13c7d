/*
 * Checks how a host name is shortened for the "name=" entry of a Bonjour TXT record. Two limits
 * apply together, 80 user-perceived characters and 250 bytes, and whichever is reached first
 * decides where the cut falls.
 */
#include "host/bonjour_txt.h"

#include <gtest/gtest.h>

namespace tovrane {
namespace {

std::string repeat(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(BonjourTxtTest, CutsToEightyCharactersAndTwoHundredFiftyBytes) {
  const std::string family =
      "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // 18 bytes, one
                                                                                   // character
  const std::string combinedE = "e\xCC\x81";  // e + combining acute: one character
  // With four-byte characters the byte limit wins: 62 take 248 bytes, a 63rd would need 252.
  // Thirteen families take 234 bytes, a fourteenth would reach 252.
  struct Case {
    std::string name;
    std::string input;
    std::string expected;
  } cases[] = {
      {"empty", "", ""},
      {"short name unchanged", "Anna MacBookja", "Anna MacBookja"},
      {"ASCII cut to 80", repeat("a", 100), repeat("a", 80)},
      {"80 two-byte characters fit", repeat("\xC3\xA9", 90), repeat("\xC3\xA9", 80)},
      {"80 three-byte characters fit in 240 bytes", repeat("\xE2\x82\xAC", 100),
       repeat("\xE2\x82\xAC", 80)},
      {"four-byte characters stop at 248 bytes", repeat("\xF0\x9F\x98\x80", 100),
       repeat("\xF0\x9F\x98\x80", 62)},
      {"long clusters are never split", repeat(family, 70), repeat(family, 13)},
      {"a combining mark stays with its letter", repeat("a", 79) + combinedE + "b",
       repeat("a", 79) + combinedE},
  };
  for (const Case& c : cases) {
    const std::string value = bonjourNameTxtValue(c.input);
    EXPECT_EQ(value, c.expected) << c.name;
    // A TXT string has a one-byte length, so key and value share 255 bytes: 5 for "name=" and 250
    // for the value.
    EXPECT_LE(value.size() + std::string_view("name=").size(), 255u) << c.name;
  }
}

}  // namespace
}  // namespace tovrane
