/*
 * Checks how FocusContext turns the focused element, and the caret in it, into the JSON that
 * describes the focus. The tests climb from the helpers, which read the text before the caret, cut
 * it to one line and parse a font size, up to snapshot, which reports the results with the app ID
 * and the field's region. A test sets the public fields of a FakeFocusedElement, makes the call,
 * then compares the result and often the offsets that the fake recorded in textReads or
 * fontSizeReads.
 */
#include "control/focus_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/fake/fake_focus_probe.h"

namespace tovrane {
namespace {

using nlohmann::json;

// Given as x, y, width and height. Regions are reported as fractions of this display, so x 100
// becomes 100 / 1000 = 0.1 and y 80 becomes 80 / 800 = 0.1.
const DisplayBounds kDisplay{0, 0, 1000, 800};

struct LineCase {
  const char* what;
  std::string text;
  std::string expected;
};

// GoogleTest finds this overload through the namespace of LineCase, so both must stay together.
// Without it a failing case would be shown as raw bytes.
void PrintTo(const LineCase& c, std::ostream* out) { *out << c.what; }

class ContextLineTest : public testing::TestWithParam<LineCase> {};

TEST_P(ContextLineTest, TheCurrentLineWithoutControlCharacters) {
  EXPECT_EQ(FocusContext::contextLine(GetParam().text), GetParam().expected);
}

// A line break just before the caret leaves an empty current line, not the line above. The DEL
// literal is split in two because a hex escape takes in as many hex digits as follow, and "b" is
// one.
INSTANTIATE_TEST_SUITE_P(Table, ContextLineTest,
                         testing::Values(LineCase{"CR LF between lines", "Hello\r\nWorld", "World"},
                                         LineCase{"a lone CR ends a line", "Hello\rWorld", "World"},
                                         LineCase{"caret right after a line feed", "Hello\n", ""},
                                         LineCase{"a tab is dropped", "a\tb", "ab"},
                                         LineCase{"DEL is dropped",
                                                  "a\x7F"
                                                  "b",
                                                  "ab"},
                                         LineCase{"last 300 scalars",
                                                  std::string(10, 'x') + std::string(300, 'y'),
                                                  std::string(300, 'y')},
                                         LineCase{"scalars, not bytes",
                                                  [] {
                                                    // The leading "z" makes 301 scalars in 601 bytes.
                                                    // Only the "z" may go, leaving 300 two-byte scalars;
                                                    // a limit counted in bytes would keep just 150 of
                                                    // them.
                                                    std::string s = "z";
                                                    for (int i = 0; i < 300; ++i) s += "\xC3\xA9";
                                                    return s;
                                                  }(),
                                                  [] {
                                                    std::string s;
                                                    for (int i = 0; i < 300; ++i) s += "\xC3\xA9";
                                                    return s;
                                                  }()}));

TEST(TextBeforeCaretTest, ReadsFourHundredCharactersBeforeACaretAtOneThousand) {
  FakeFocusedElement element;
  element.setText(std::string(1200, 'a'));
  // The read starts at 1000 - 400 = 600, so neither the text after the caret nor the first 600
  // characters are fetched. contextLine then cuts the 400 characters to its own limit of 300.
  element.caret_ = 1000;
  const auto text = FocusContext::textBeforeCaret(element);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->size(), 400u);
  EXPECT_EQ(element.textReads, (std::vector<std::pair<long, long>>{{600, 1000}}));
  EXPECT_EQ(FocusContext::contextLine(*text).size(), 300u);
}

TEST(TextBeforeCaretTest, KeepsFourHundredUtf16UnitsWithoutSplittingAPair) {
  FakeFocusedElement element;
  // 399 letters after an emoji (two UTF-16 units): 401 units in all.
  element.setText("\xF0\x9F\x98\x80" + std::string(399, 'b'));
  // The caret counts characters while the limit counts UTF-16 units: 400 characters lie before it,
  // but they take 2 + 399 = 401 units. Dropping one unit would halve the emoji, so the whole emoji
  // goes and 399 units remain.
  element.caret_ = 400;
  EXPECT_EQ(FocusContext::textBeforeCaret(element), std::string(399, 'b'));
  // Here the surplus unit is the "c", since 1 + 2 + 398 = 401. Removing it leaves exactly 400
  // units and the emoji survives whole.
  element.setText("c\xF0\x9F\x98\x80" + std::string(398, 'b'));
  EXPECT_EQ(FocusContext::textBeforeCaret(element), "\xF0\x9F\x98\x80" + std::string(398, 'b'));
}

TEST(TextBeforeCaretTest, CaretAtTheStartOrUnreadable) {
  FakeFocusedElement element;
  element.setText("abc");
  element.caret_ = 0;
  // An empty string means that nothing precedes the caret, while nullopt means that the text could
  // not be read. Callers can tell the two apart.
  EXPECT_EQ(FocusContext::textBeforeCaret(element), "");
  element.caret_.reset();
  EXPECT_EQ(FocusContext::textBeforeCaret(element), std::nullopt);
  element.caret_ = 10;  // beyond the text: the read fails
  EXPECT_EQ(FocusContext::textBeforeCaret(element), std::nullopt);
}

struct FontCase {
  const char* what;
  std::optional<std::string> attribute;
  std::optional<double> expected;
};

void PrintTo(const FontCase& c, std::ostream* out) { *out << c.what; }

class FontPointSizeTest : public testing::TestWithParam<FontCase> {};

TEST_P(FontPointSizeTest, AFiniteSizeWithinSixToSeventyTwo) {
  // Both limits are inclusive and a unit after the number is ignored. Infinity and NaN parse as
  // numbers in the usual C functions, so they need cases of their own beside plain words.
  EXPECT_EQ(FocusContext::fontPointSize(GetParam().attribute), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FontPointSizeTest,
    testing::Values(FontCase{"11", "11", 11.0}, FontCase{"with a unit", "13.5pt", 13.5},
                    FontCase{"6 is the least", "6", 6.0}, FontCase{"72 the most", "72", 72.0},
                    FontCase{"5", "5", std::nullopt}, FontCase{"80", "80", std::nullopt},
                    FontCase{"infinite", "inf", std::nullopt},
                    FontCase{"not a number", "nan", std::nullopt},
                    FontCase{"a word", "true", std::nullopt},
                    FontCase{"none", std::nullopt, std::nullopt}));

TEST(FontSizeAtCaretTest, TheCharacterBeforeTheCaretThenTheFirst) {
  FakeFocusedElement element;
  element.setText("Hello");
  element.caret_ = 5;
  element.fontSize_ = "12";
  EXPECT_EQ(FocusContext::fontSizeAtCaret(element), 12.0);
  // With the caret at 5 the character before it has offset 4. That read gives a size, so offset 0
  // is not tried.
  EXPECT_EQ(element.fontSizeReads, (std::vector<long>{4}));
  // The fake keeps adding to its record, so the earlier read has to be cleared before the second
  // call is checked.
  element.fontSizeReads.clear();
  element.fontSizeOffsets = {0};
  EXPECT_EQ(FocusContext::fontSizeAtCaret(element), 12.0);
  EXPECT_EQ(element.fontSizeReads, (std::vector<long>{4, 0}));
}

TEST(FocusSnapshotTest, AnEditableFieldReportsItsLineAppFontAndRegion) {
  FakeFocusedElement element;
  element.setText("Hello\r\nWorld");
  // The CR and LF count as one character each, so 5 + 2 + 5 = 12 puts the caret at the end of
  // "World".
  element.caret_ = 12;
  element.fontSize_ = "11";
  element.extents_ = DisplayBounds{100, 80, 200, 40};
  // The whole object is compared, so an added or missing key fails the test as well as a wrong
  // value.
  EXPECT_EQ(FocusContext::snapshot(&element, "org.example.Notes.desktop", kDisplay),
            (json{{"editable", true},
                  {"secure", false},
                  {"focusContext", "World"},
                  {"focusApp", "org.example.Notes.desktop"},
                  {"focusFontSize", 11.0},
                  {"focusRegion", {{"x", 0.1}, {"y", 0.1}, {"width", 0.2}, {"height", 0.05}}}}));
}

TEST(FocusSnapshotTest, APasswordFieldNeverReportsItsTextOrFont) {
  FakeFocusedElement element;
  element.secure_ = true;
  element.setText("secret");
  element.caret_ = 6;
  element.fontSize_ = "11";
  element.extents_ = DisplayBounds{100, 80, 200, 40};
  const json message = FocusContext::snapshot(&element, "a.desktop", kDisplay);
  // The message is const, and operator[] on a const json needs the key to exist. The keys that may
  // be absent are therefore tested with contains.
  EXPECT_EQ(message["secure"], true);
  EXPECT_EQ(message["editable"], true);
  EXPECT_FALSE(message.contains("focusContext"));
  EXPECT_FALSE(message.contains("focusFontSize"));
  EXPECT_TRUE(message.contains("focusApp"));
  EXPECT_TRUE(message.contains("focusRegion"));
  // Leaving the text out of the message is not enough: a secure field's text must not even be
  // requested from the element.
  EXPECT_TRUE(element.textReads.empty());
}

TEST(FocusSnapshotTest, RegionOnlyForTheVisiblePartOnTheCapturedDisplay) {
  FakeFocusedElement element;
  // The field spans x 900 to 1100 but the display ends at 1000, so the width is clipped to 100 /
  // 1000 = 0.1.
  element.extents_ = DisplayBounds{900, 100, 200, 40};
  EXPECT_EQ(FocusContext::snapshot(&element, std::nullopt, kDisplay)["focusRegion"],
            (json{{"x", 0.9}, {"y", 0.125}, {"width", 0.1}, {"height", 0.05}}));
  // This field begins beyond the right edge, so no visible part is left and the key is omitted
  // rather than sent with zero width.
  element.extents_ = DisplayBounds{1100, 100, 200, 40};
  EXPECT_FALSE(FocusContext::snapshot(&element, std::nullopt, kDisplay).contains("focusRegion"));
}

TEST(FocusSnapshotTest, NothingFocusedOrNotEditable) {
  EXPECT_EQ(FocusContext::snapshot(nullptr, "a.desktop", kDisplay),
            (json{{"editable", false}, {"secure", false}}));
  FakeFocusedElement button;
  button.editable_ = false;
  button.extents_ = DisplayBounds{0, 0, 10, 10};
  // An element that is not editable gives the same message as no element: its app and region are
  // withheld although both are known.
  EXPECT_EQ(FocusContext::snapshot(&button, "a.desktop", kDisplay),
            (json{{"editable", false}, {"secure", false}}));
}

TEST(FocusSnapshotTest, AnAppIDLongerThanEightyBytesIsLeftOut) {
  FakeFocusedElement element;
  // ".desktop" takes 8 bytes, so 72 + 8 = 80 is just allowed and 73 + 8 = 81 is not. An ID that is
  // too long is dropped whole, not shortened.
  EXPECT_TRUE(FocusContext::snapshot(&element, std::string(72, 'a') + ".desktop", kDisplay)
                  .contains("focusApp"));
  EXPECT_FALSE(FocusContext::snapshot(&element, std::string(73, 'a') + ".desktop", kDisplay)
                   .contains("focusApp"));
}

}  // namespace
}  // namespace tovrane
