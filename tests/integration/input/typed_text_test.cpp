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
#include "support/mapping_notify_counter.h"
#include "support/text_view_window.h"

namespace tovrane {
namespace {

using namespace std::chrono_literals;
using test::TextViewWindow;

// CJK ideographs in a row, each different: 200 are ten times more than the server has spare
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

class LongTypedTextTest : public test::PhoneOnDesktop {};

// Every keymap change makes every X client reload the keymap (a window manager pays tens of
// milliseconds for each), so spare keycodes are lent a whole pool at a time.
TEST_F(LongTypedTextTest, KeymapChangesComeOnePerPoolOfSpareKeycodes) {
  const int spares = test::MappingNotifyCounter::unmappedKeycodes();
  ASSERT_GT(spares, 0) << "the keymap has no spare keycodes to lend";
  TextViewWindow window;
  ASSERT_TRUE(window.focused()) << "the GTK window never got the keyboard focus";
  test::MappingNotifyCounter notifies;
  ASSERT_TRUE(notifies.ok());
  // How many notifications one keymap change makes on this server (Xvfb sends two): one
  // character that no key carries costs exactly one change.
  const std::string single = "\xE9\xBE\xA0";  // U+9FA0, outside the text below
  int before = notifies.count();
  command({{"type", "text"}, {"text", single}});
  ASSERT_EQ(window.textOnceEquals(single), single);
  const int perChange = notifies.count() - before;
  ASSERT_GT(perChange, 0);

  before = notifies.count();
  constexpr int kCharacters = 500;
  const std::string text = distinctCjk(kCharacters);
  command({{"type", "text"}, {"text", text}});
  EXPECT_EQ(window.textOnceEquals(single + text), single + text);
  // At most one change per batch of as many characters as there are spare keycodes, and the
  // restore afterwards (the shifted levels let a batch hold twice as many).
  const int bound = (kCharacters + spares - 1) / spares + 1;
  EXPECT_LE(notifies.count() - before, bound * perChange)
      << spares << " spare keycodes, " << perChange << " notifications per change";
}

// Typing is paced by the application and may outlast the phone's connection.
TEST_F(LongTypedTextTest, ATextIsTypedToTheEndAfterItsPhoneLeft) {
  TextViewWindow window;
  ASSERT_TRUE(window.focused()) << "the GTK window never got the keyboard focus";
  const std::string text = distinctCjk(400) + " and the end";
  command({{"type", "text"}, {"text", text}});
  // A reply from the main queue: the text is being typed once it arrives.
  command({{"type", "systemInfo"}});
  ASSERT_TRUE(phone_->waitForType("systemInfo").has_value());
  phone_->close();
  EXPECT_EQ(window.textOnceEquals(text), text);
}

}  // namespace
}  // namespace tovrane
