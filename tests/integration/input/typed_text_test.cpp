// What an application receives when a phone types: the phone's "text" goes through the host and
// XTest into a GTK text view, which reports its contents back. Key events alone would not show
// a character that a client looked up in a keymap that had changed meanwhile.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "keyboard_layout.h"
#include "phone_on_desktop.h"
#include "support/spawned_process.h"

namespace tovrane {
namespace {

using namespace std::chrono_literals;

// A focused GTK window with one text view, started from the Python fixture beside this file.
class TextViewWindow {
 public:
  TextViewWindow()
      : process_({"/usr/bin/python3", "-u",
                  std::string(std::getenv("TOVRANE_SOURCE_DIR")) +
                      "/tests/integration/input/text_view_window.py"},
                 // GTK's own input method, and no accessibility bus to wait for.
                 {{"GTK_IM_MODULE", "gtk-im-context-simple"}, {"NO_AT_BRIDGE", "1"}}) {}

  bool focused() { return process_.waitForLine("focused", 20s); }

  // The view's text once it equals `expected`; else the last text it reported before it
  // stayed unchanged for the time-out.
  std::string textOnceEquals(const std::string& expected) {
    std::string text;
    while (const std::optional<std::string> line = process_.nextLine(20s)) {
      const auto parsed = nlohmann::json::parse(*line, nullptr, false);
      if (!parsed.is_string()) continue;
      text = parsed.get<std::string>();
      if (text == expected) break;
    }
    return text;
  }

 private:
  test::SpawnedProcess process_;
};

// 200 CJK ideographs in a row, each different: ten times more than the server has spare
// keycodes.
std::string distinctCjk(std::size_t count) {
  std::string text;
  for (char32_t c = 0x4E00; c < 0x4E00 + count; ++c) utf8::append(text, c);
  return text;
}

struct TypingCase {
  const char* name;
  std::string text;
  std::string expected;  // what the text view holds afterwards
  bool secondLayout = false;
};

void PrintTo(const TypingCase& c, std::ostream* out) { *out << c.name; }

class TypedTextTest : public test::PhoneOnDesktop,
                      public testing::WithParamInterface<TypingCase> {};

TEST_P(TypedTextTest, TheApplicationReceivesExactlyTheText) {
  const TypingCase& c = GetParam();
  std::unique_ptr<test::SecondLayoutLocked> layout;
  if (c.secondLayout) {
    layout = std::make_unique<test::SecondLayoutLocked>();
    ASSERT_TRUE(layout->ok()) << "could not lock the Russian layout as the second group";
  }
  TextViewWindow window;
  ASSERT_TRUE(window.focused()) << "the GTK window never got the keyboard focus";
  command({{"type", "text"}, {"text", c.text}});
  EXPECT_EQ(window.textOnceEquals(c.expected), c.expected);
}

const std::string kAccentsAndEmoji =
    "\xC3\x81rv\xC3\xADzt\xC5\xB1r\xC5\x91 t\xC3\xBCk\xC3\xB6rf\xC3\xBAr\xC3\xB3g\xC3\xA9p, "
    "na\xC3\xAFve caf\xC3\xA9 \xC3\xB1\xC3\xA7\xC3\x9F "  // "Árvíztűrő tükörfúrógép, naïve café ñçß
                                                          // "
    "\xF0\x9F\x98\x80\xF0\x9F\x8E\x89\xF0\x9F\x91\x8D";  // "😀🎉👍"
const std::string kMixed =
    "abc Hello, World! @#$%^&*()_+{}|:\"<>? "
    "\xD0\xBC\xD0\xB8\xD1\x80 \xE6\x9D\xB1\xE4\xBA\xAC "  // "мир 東京 "
    "\xF0\x9F\x98\x80";                                   // "😀"

INSTANTIATE_TEST_SUITE_P(
    Texts, TypedTextTest,
    testing::Values(
        TypingCase{"TwoHundredDistinctCjkCharacters", distinctCjk(200), distinctCjk(200)},
        TypingCase{"AccentedLettersAndEmoji", kAccentsAndEmoji, kAccentsAndEmoji},
        TypingCase{"AsciiCyrillicCjkAndEmoji", kMixed, kMixed},
        TypingCase{"WithTheRussianLayoutLockedAsSecondGroup", kMixed, kMixed, true},
        TypingCase{"CjkWithTheRussianLayoutLockedAsSecondGroup", distinctCjk(60), distinctCjk(60),
                   true},
        // The 20th unit is CR and the 21st LF: one line break, though they travel in two pieces.
        TypingCase{"CrLfAcrossTwoPiecesIsOneLineBreak", std::string(19, 'a') + "\r\nb",
                   std::string(19, 'a') + "\nb"},
        TypingCase{"LoneCrAndLfAreLineBreaks", "a\rb\nc", "a\nb\nc"}),
    [](const testing::TestParamInfo<TypingCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovrane
