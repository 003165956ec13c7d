// Cleaning against Unicode data taken from outside ICU: Python's unicodedata for the control and
// format characters, and the regex module's \X for grapheme clusters
// (fixtures/generate_oracles.py).
#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "notify/notify_relay_policy.h"
#include "support/test_dirs.h"

namespace tovrane::test {
namespace {

std::filesystem::path fixture(const char* name) {
  return sourceDir() / "tests/unit/notify/fixtures" / name;
}

std::string encoded(char32_t code) {
  char bytes[4];
  std::int32_t length = 0;
  U8_APPEND_UNSAFE(bytes, length, static_cast<UChar32>(code));
  return std::string(bytes, static_cast<std::size_t>(length));
}

TEST(NotifyTextOracleTest, EveryControlAndFormatCharacterBecomesABlank) {
  std::ifstream file(fixture("control_characters.txt"));
  ASSERT_TRUE(file) << "fixture missing";
  std::vector<char> kind(0x110000, '-');
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    char k;
    std::uint32_t first, last;
    fields >> k >> std::hex >> first >> last;
    for (auto code = first; code <= last; ++code) kind[code] = k;
  }
  std::vector<std::string> wrong;
  for (char32_t code = 0; code < 0x110000; ++code) {
    if (code >= 0xD800 && code <= 0xDFFF) continue;
    // Only scalars assigned in both Unicode versions can be compared.
    if (kind[code] == 'N' || u_charType(static_cast<UChar32>(code)) == U_UNASSIGNED) continue;
    const std::string text = "a" + encoded(code) + "b";
    const bool blank = kind[code] == 'C' || code == 0x2028 || code == ' ';
    const std::string expected = blank ? "a b" : text;
    if (NotifyRelayPolicy::clean(text, 80) != expected) {
      std::ostringstream name;
      name << std::hex << static_cast<std::uint32_t>(code);
      wrong.push_back(name.str());
    }
  }
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " differ, first: " << wrong.front();
}

TEST(NotifyTextOracleTest, CharactersAreGraphemeClusters) {
  std::ifstream file(fixture("grapheme_counts.json"));
  ASSERT_TRUE(file) << "fixture missing";
  const auto samples = nlohmann::json::parse(file);
  ASSERT_FALSE(samples.empty());
  for (const auto& sample : samples) {
    const auto text = sample["text"].get<std::string>();
    const auto count = sample["graphemes"].get<std::size_t>();
    SCOPED_TRACE(text);
    EXPECT_EQ(utf8::graphemeCount(text), count);
    // A text of control-free characters stays whole at its own length and is cut one below.
    if (text.find_first_of("\r\n") != std::string::npos ||
        text.find("\u200d") != std::string::npos) {
      continue;
    }
    EXPECT_EQ(NotifyRelayPolicy::clean(text, count), text);
    EXPECT_EQ(utf8::graphemeCount(NotifyRelayPolicy::clean(text, count - 1)), count - 1);
  }
}

}  // namespace
}  // namespace tovrane::test
