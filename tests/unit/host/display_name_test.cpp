/*
 * Feeds cleanDisplayName() a table of raw names and compares each result byte for byte. The rows
 * cover trimming, the 64-byte limit and the replacement of malformed UTF-8.
 */
#include "host/display_name.h"

#include <gtest/gtest.h>

#include <string>

namespace tovrane {
namespace {

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// The limit counts bytes, but a cut may not fall inside a character. 62 letters and the three-byte
// euro sign make 65 bytes, so the whole sign goes and 62 remain. With 60 letters the first half of
// the flag would end exactly at 64, yet the flag is dropped whole.
TEST(CleanDisplayName, TrimsAndCutsOnWholeCharacters) {
  const std::string e_acute_combining = "e\xCC\x81";            // 3 bytes, one character
  const std::string flag = "\xF0\x9F\x87\xAD\xF0\x9F\x87\xBA";  // HU flag: 8 bytes, one character
  struct Case {
    const char* what;
    std::string name;
    std::string expected;
  } cases[] = {
      {"unchanged", "DELL U2720Q", "DELL U2720Q"},
      {"blanks and line breaks", " \t\r\nBuilt-in Display\n ", "Built-in Display"},
      {"Unicode blanks", "\xC2\xA0\xE3\x80\x80LG\xE2\x80\xA8", "LG"},
      {"inner blanks kept", "  Side  screen ", "Side  screen"},
      {"only blanks", " \n\t ", ""},
      {"64 bytes kept", repeat("a", 64), repeat("a", 64)},
      {"65 bytes cut", repeat("a", 65), repeat("a", 64)},
      {"trim before the cut", "   " + repeat("b", 64) + "  ", repeat("b", 64)},
      {"two-byte characters", repeat("\xC3\xA9", 40), repeat("\xC3\xA9", 32)},
      {"three-byte character at the cut", repeat("a", 62) + "\xE2\x82\xAC", repeat("a", 62)},
      {"accent not split from its letter", repeat("a", 62) + e_acute_combining, repeat("a", 62)},
      {"flag not halved", repeat("a", 60) + flag, repeat("a", 60)},
      {"malformed bytes replaced", "Mon\xFFitor", "Mon\xEF\xBF\xBDitor"},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanDisplayName(c.name), c.expected) << c.what;
}

}  // namespace
}  // namespace tovrane
