/*
 * Pins the UTF-8 helpers with tables of exact byte strings: validation, cuts by bytes and by
 * grapheme cluster, composition, UTF-16 length and encoding. The constants at the top cover the
 * encoded lengths and several multi-code-point clusters, and the tests build both inputs and
 * expected results from them, so changing one shifts the byte limits written as plain numbers
 * further down. Ill-formed text appears in most tables, and the last test sends one set of broken
 * strings through several functions together to check that they agree.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tovrane {
namespace {

// One character of each UTF-8 length, and clusters made of several code points.
const std::string kTwo = "\xC3\xA9";                     // é
const std::string kThree = "\xE2\x82\xAC";               // €
const std::string kFour = "\xF0\x9F\x98\x80";            // 😀
// Its characters end at bytes 1, 3, 6 and 10, so limits of 2, 5 and 9 fall inside a character.
const std::string kMixed = "a" + kTwo + kThree + kFour;  // 10 bytes
const std::string kCombining = "e\xCC\x81";              // e + U+0301
// Three four-byte emoji and two three-byte joiners: five code points that form a single cluster.
const std::string kFamily =                              // man ZWJ woman ZWJ girl, 18 bytes
    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
// A thumb followed by a skin tone modifier, four bytes each, which together count as one cluster.
const std::string kThumbsUpMedium = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // 👍🏽
// A flag is a pair of regional indicators of four bytes each. Indicators pair up from the start of
// a run, so this flag followed by the next one is four indicators and two clusters.
const std::string kFlagHu = "\xF0\x9F\x87\xAD\xF0\x9F\x87\xBA";          // 🇭🇺
const std::string kFlagDe = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";          // 🇩🇪
// U+FFFD takes three bytes, so it can be longer than the broken part it stands for.
const std::string kReplacement = "\xEF\xBF\xBD";

// A continuation byte alone is not enough after some lead bytes: E0, ED, F0 and F4 each narrow the
// range of the second byte. The cases sit on those edges, such as F4 8F, which is the last one
// allowed, against F4 90.
TEST(Utf8Test, IsValidFollowsTheWellFormedTable) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {kMixed, true},
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xEF\xBF\xBF", true},       // U+FFFF
      {"\x80", false},              // lone continuation
      {"\xC3", false},              // truncated
      {"a\xE2\x82", false},         // truncated at the end
      {"\xC0\xAF", false},          // overlong '/'
      {"\xE0\x9F\xBF", false},      // overlong three-byte form
      {"\xF0\x8F\xBF\xBF", false},  // overlong four-byte form
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xF5\x80\x80\x80", false},  // lead byte never used
      {"\xFF", false},
  };
  for (const auto& [text, valid] : cases) {
    EXPECT_EQ(utf8::isValid(text), valid) << testing::PrintToString(text);
  }
}

// The result is the longest run of whole, well-formed characters from the start that fits the
// limit. A broken byte ends it even with room to spare: "a", FF, "b" with a limit of 10 gives "a",
// not "ab".
TEST(Utf8Test, PrefixBytesCutsOnCharacterBoundaries) {
  struct Case {
    std::string text;
    std::size_t maxBytes;
    std::string expected;
  };
  // The literal after \xFF is split because a hex escape swallows each hex digit that follows, and
  // "b" is one.
  const Case cases[] = {
      {kMixed, 0, ""},
      {kMixed, 1, "a"},
      {kMixed, 2, "a"},
      {kMixed, 3, "a" + kTwo},
      {kMixed, 5, "a" + kTwo},
      {kMixed, 6, "a" + kTwo + kThree},
      {kMixed, 9, "a" + kTwo + kThree},
      {kMixed, 10, kMixed},
      {kMixed, 1000, kMixed},
      // Ill-formed input never makes it into the result.
      {"a\xFF"
       "b",
       10, "a"},
      {"ab\xE2\x82", 10, "ab"},
      {"\xED\xA0\x80z", 10, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8::prefixBytes(c.text, c.maxBytes), c.expected)
        << testing::PrintToString(c.text) << " max " << c.maxBytes;
  }
}

// Unlike prefixBytes, this cut leaves a U+FFFD where a character did not fit, and it goes on past
// broken input instead of stopping there.
TEST(Utf8Test, PrefixBytesReplacingBrokenMarksTheCutCharacter) {
  struct Case {
    std::string text;
    std::size_t maxBytes;
    std::string expected;
  };
  // 2 + 1400 × 3 = 4202 bytes. 1332 euro signs end at byte 3998 and the next one covers bytes 3999
  // to 4001, so a limit of 4000 lands inside it.
  const std::string euros = "ab" + [] {
    std::string s;
    for (int i = 0; i < 1400; ++i) s += kThree;
    return s;
  }();
  // F0 9F 98 is the start of a possible character, so it becomes one U+FFFD. After E0 the byte 80
  // is not allowed, so E0 80 80 becomes three.
  const Case cases[] = {
      {kMixed, 10, kMixed},
      {kMixed, 9, "a" + kTwo + kThree + kReplacement},
      {kMixed, 6, "a" + kTwo + kThree},
      {kMixed, 5, "a" + kTwo + kReplacement},
      {kMixed, 2, "a" + kReplacement},
      {kMixed, 0, ""},
      {std::string(5000, 'x'), 4000, std::string(4000, 'x')},
      // The 4,000th byte inside a three-byte character: one U+FFFD ends the text.
      {euros, 4000, euros.substr(0, 3998) + kReplacement},
      // Ill-formed input: each maximal ill-formed part is one U+FFFD.
      {"a\xFF\xFF"
       "b",
       100, "a" + kReplacement + kReplacement + "b"},
      {"\xF0\x9F\x98", 100, kReplacement},
      {"\xE0\x80\x80", 100, kReplacement + kReplacement + kReplacement},
      // Replacements count with their own length, so the result stays near the limit.
      {std::string(10, '\xFF'), 6, kReplacement + kReplacement},
      {std::string(10, '\xFF'), 7, kReplacement + kReplacement + kReplacement},
  };
  for (const Case& c : cases) {
    const std::string result = utf8::prefixBytesReplacingBroken(c.text, c.maxBytes);
    EXPECT_EQ(result, c.expected) << testing::PrintToString(c.text.substr(0, 40)) << " max "
                                  << c.maxBytes;
    EXPECT_TRUE(utf8::isValid(result));
    // A replacement may start while one byte of room is left and takes three, hence the two extra
    // bytes. With a limit of 7, two replacements fill 6 bytes and the third ends at 9.
    EXPECT_LE(result.size(), c.maxBytes + 2);
  }
}

// A broken byte counts as a cluster of its own, so "a", FF, "b" has three. Empty text has none,
// and its prefix is empty too.
TEST(Utf8Test, GraphemesAreWhatAUserSeesAsOneCharacter) {
  struct Case {
    std::string text;
    std::size_t count;
    std::string firstGrapheme;
  };
  const Case cases[] = {
      {"", 0, ""},
      {"abc", 3, "a"},
      {kCombining + "x", 2, kCombining},
      {kFamily + "a", 2, kFamily},
      {kThumbsUpMedium + kThumbsUpMedium, 2, kThumbsUpMedium},
      {kFlagHu + kFlagDe, 2, kFlagHu},
      {kFlagHu + kFlagDe.substr(0, 4), 2, kFlagHu},  // a lone regional indicator
      {"\r\nx", 2, "\r\n"},
      {kMixed, 4, "a"},
      {"a\xFF"
       "b",
       3, "a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8::graphemeCount(c.text), c.count) << testing::PrintToString(c.text);
    EXPECT_EQ(utf8::graphemePrefix(c.text, 1), c.firstGrapheme) << testing::PrintToString(c.text);
  }
}

// The text has four clusters of 18, 3, 8 and 1 bytes. Asking for more clusters than there are
// returns all of it.
TEST(Utf8Test, GraphemePrefixTakesWholeClusters) {
  const std::string text = kFamily + kCombining + kFlagHu + "z";
  EXPECT_EQ(utf8::graphemePrefix(text, 0), "");
  EXPECT_EQ(utf8::graphemePrefix(text, 2), kFamily + kCombining);
  EXPECT_EQ(utf8::graphemePrefix(text, 3), kFamily + kCombining + kFlagHu);
  EXPECT_EQ(utf8::graphemePrefix(text, 4), text);
  EXPECT_EQ(utf8::graphemePrefix(text, 100), text);
}

// A cut at mere character boundaries would turn the limit of 19 into "ab" plus man, joiner, woman
// and joiner, 16 bytes in all. The whole family is dropped instead.
TEST(Utf8Test, GraphemePrefixWithinBytesNeverSplitsACluster) {
  const std::string text = "ab" + kFamily + kCombining + "z";  // 2 + 18 + 3 + 1 bytes
  const std::pair<std::size_t, std::string> cases[] = {
      {0, ""},
      {2, "ab"},
      {19, "ab"},  // one byte short of the whole family
      {20, "ab" + kFamily},
      {22, "ab" + kFamily},  // the combining mark stays with its letter
      {23, "ab" + kFamily + kCombining},
      {24, text},
      {1000, text},
  };
  for (const auto& [maxBytes, expected] : cases) {
    EXPECT_EQ(utf8::graphemePrefixWithinBytes(text, maxBytes), expected) << maxBytes;
  }
}

// Composition also replaces single code points, as with the Angstrom sign, and leaves joiner
// sequences alone because they have no composed form. Broken bytes come out as U+FFFD, which keeps
// the result well-formed.
TEST(Utf8Test, NfcComposes) {
  const std::pair<std::string, std::string> cases[] = {
      {kCombining, kTwo},
      {"\xE1\x84\x80\xE1\x85\xA1", "\xEA\xB0\x80"},  // Hangul jamo to one syllable
      {"\xE2\x84\xAB", "\xC3\x85"},                  // Angstrom sign to Å
      {kMixed, kMixed},
      {kFamily, kFamily},
      {"a\xFF", "a" + kReplacement},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(utf8::nfc(text), expected) << testing::PrintToString(text);
  }
}

// kMixed is 1 + 1 + 1 + 2 units, and kFamily is three pairs and two joiners, 8 units. Each broken
// part counts as the one unit its U+FFFD would take.
TEST(Utf8Test, Utf16LengthCountsSurrogatePairsTwice) {
  const std::pair<std::string, std::size_t> cases[] = {
      {"", 0}, {kMixed, 5}, {kFamily, 8}, {kFlagHu, 4}, {"\xFF\xFE", 2}, {"\xF0\x9F\x98", 1},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(utf8::utf16Length(text), expected) << testing::PrintToString(text);
  }
}

// The values stand on both sides of each change in length: 7F and 80, 7FF and 800, FFFF and 10000.
// A surrogate or a value above 10FFFF appends U+FFFD, so the string stays valid.
TEST(Utf8Test, AppendEncodesEachLengthAndRefusesNonScalars) {
  const std::pair<char32_t, std::string> cases[] = {
      {U'A', "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0xD800, "\xEF\xBF\xBD"},
      {0x110000, "\xEF\xBF\xBD"},
  };
  for (const auto& [codePoint, expected] : cases) {
    // Starting with a character shows that append adds to the string and does not overwrite it.
    std::string out = "x";
    utf8::append(out, codePoint);
    // The cast is needed because C++20 deletes the operator that would write a char32_t to a
    // narrow stream.
    EXPECT_EQ(out, "x" + expected) << std::hex << static_cast<std::uint32_t>(codePoint);
    EXPECT_TRUE(utf8::isValid(out));
  }
}

TEST(Utf8Test, IllFormedInputIsHandledSafelyEverywhere) {
  // Truncations of multi-byte characters at the very end matter most: a reader that trusts the
  // lead byte would read past the buffer. Copies in exact-size buffers let ASan see that.
  const std::string inputs[] = {
      "\xC3",         "\xE2\x82", "\xF0\x9F\x98",        "\xF0",         "\xFF\xFE\xFD",
      "\x80\x80\x80", "a\xCC",    kFamily.substr(0, 17), "\xED\xBF\xBF", kFlagHu.substr(0, 6),
  };
  for (const std::string& input : inputs) {
    const std::string exact(input);
    EXPECT_FALSE(utf8::isValid(exact));
    EXPECT_TRUE(utf8::isValid(utf8::prefixBytes(exact, exact.size())));
    EXPECT_TRUE(utf8::isValid(utf8::prefixBytesReplacingBroken(exact, exact.size())));
    EXPECT_TRUE(utf8::isValid(utf8::nfc(exact)));
    const std::size_t graphemes = utf8::graphemeCount(exact);
    EXPECT_GE(graphemes, 1u);
    const std::string_view first = utf8::graphemePrefix(exact, 1);
    // The prefix is a view into the argument, not a copy, so the text must outlive it.
    EXPECT_EQ(first.data(), exact.data());
    EXPECT_LE(first.size(), exact.size());
    // Counting and cutting must split broken bytes the same way, or asking for the full count
    // would leave some of the text out.
    EXPECT_EQ(utf8::graphemePrefix(exact, graphemes).size(), exact.size());
    // No input is empty, so the subtraction cannot wrap around.
    EXPECT_LE(utf8::graphemePrefixWithinBytes(exact, exact.size() - 1).size(), exact.size() - 1);
  }
}

}  // namespace
}  // namespace tovrane
