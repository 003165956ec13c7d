/*
 * Pins down how HostEvent::clip turns raw text into one short line. Two tables of named cases go
 * through the same call: the first shows which characters are replaced or trimmed, the second
 * where an overlong text is cut. The limit counts UTF-8 bytes, so a cut can leave the result
 * shorter than the limit.
 */
#include "host/notices/host_event.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovrane {
namespace {

struct ClipCase {
  std::string name;
  std::string text;
  std::size_t limit;
  std::string expected;
};

// Trimming stops at the first character that is no blank, tab or space separator. In "\r\nwake\r"
// the line feed turns into a blank yet survives, because the carriage return in front of it is not
// trimmed.
TEST(HostEventTest, ClipNormalisesWhitespace) {
  const std::vector<ClipCase> cases = {
      {"line feeds become blanks", "display\nswitched\n", 120, "display switched"},
      {"only blanks, tabs and line feeds", " \n\t\n ", 120, ""},
      {"tabs and blanks trimmed", "\t  stream started \t", 120, "stream started"},
      {"carriage returns stay", "\r\nwake\r", 120, "\r wake\r"},
      {"no-break and em spaces trimmed", "\u00A0relay\u2003", 120, "relay"},
      {"ideographic and narrow no-break spaces trimmed", "\u3000relay\u202F", 120, "relay"},
      {"inner separators kept", "a\u00A0b\tc", 120, "a\u00A0b\tc"},
      {"zero-width space is no separator", "\u200Brelay", 120, "\u200Brelay"},
      {"line separator stays", "relay\u2028", 120, "relay\u2028"},
      {"vertical tab and form feed stay", "\vrelay\f", 120, "\vrelay\f"},
      {"ill-formed bytes become U+FFFD", "bad \xFF byte", 120, "bad \uFFFD byte"},
  };
  for (const ClipCase& c : cases) EXPECT_EQ(HostEvent::clip(c.text, c.limit), c.expected) << c.name;
}

// A character that does not fit whole is dropped whole: 117 letters plus a four-byte emoji make
// 121 bytes, so 117 remain, while 116 plus the emoji fill the 120 exactly. The flag is two
// four-byte code points; the first would fit after 115 letters, but both go.
TEST(HostEventTest, ClipCutsOnWholeCharacters) {
  const std::string a119(119, 'a');
  const std::vector<ClipCase> cases = {
      {"exactly at the limit", std::string(120, 'a'), 120, std::string(120, 'a')},
      {"ASCII over the limit", std::string(121, 'a'), 120, std::string(120, 'a')},
      {"two-byte character over the limit", a119 + "é", 120, a119},
      {"three-byte character over the limit", std::string(118, 'a') + "€", 120,
       std::string(118, 'a')},
      {"four-byte character over the limit", std::string(117, 'a') + "😀", 120,
       std::string(117, 'a')},
      {"four-byte character just fitting", std::string(116, 'a') + "😀b", 120,
       std::string(116, 'a') + "😀"},
      // "e" alone would fit, but the accent belongs to it.
      {"combining mark keeps its base", std::string(118, 'a') + "e\u0301", 120,
       std::string(118, 'a')},
      {"flag is one character", std::string(115, 'a') + "🇭🇺", 120, std::string(115, 'a')},
      {"trimmed before the cut", "   " + std::string(120, 'a'), 120, std::string(120, 'a')},
      {"version limit", "1.2.3 (build 2026-01-01-abcdef)", 24, "1.2.3 (build 2026-01-01-"},
  };
  for (const ClipCase& c : cases) EXPECT_EQ(HostEvent::clip(c.text, c.limit), c.expected) << c.name;
}

}  // namespace
}  // namespace tovrane
