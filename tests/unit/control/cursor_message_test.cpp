/*
 * Checks the JSON that reports the pointer. The payload gives its place as a fraction of the
 * captured display together with the display's size, and the message adds a type and a sequence
 * number to that payload.
 */
#include "control/cursor_message.h"

#include <gtest/gtest.h>

namespace tovrane {
namespace {

using nlohmann::json;

struct PayloadCase {
  const char* what;
  std::optional<PointerPoint> position;
  std::optional<DisplayBounds> display;
  json expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PayloadCase. Failures then show the label.
void PrintTo(const PayloadCase& c, std::ostream* out) { *out << c.what; }

class CursorPayloadTest : public testing::TestWithParam<PayloadCase> {};

TEST_P(CursorPayloadTest, RelatesThePointerToTheCapturedDisplay) {
  const PayloadCase& c = GetParam();
  EXPECT_EQ(cursorPayload(c.position, c.display), c.expected) << c.what;
}

const DisplayBounds kFullHd{0, 0, 1920, 1080};

// The display's origin is subtracted before dividing by its size: (2240 - 1920) / 1280 = 0.25.
// Nothing is clamped, so a pointer at -192 on a width of 1920 gives -0.1. A missing position or
// display, or a side of zero, gives an empty object, which also avoids a division by zero.
INSTANTIATE_TEST_SUITE_P(
    Table, CursorPayloadTest,
    testing::Values(PayloadCase{"centre",
                                PointerPoint{960, 540},
                                kFullHd,
                                {{"cursorX", 0.5},
                                 {"cursorY", 0.5},
                                 {"displayWidth", 1920.0},
                                 {"displayHeight", 1080.0}}},
                    PayloadCase{"display right of the main one",
                                PointerPoint{2240, 100},
                                DisplayBounds{1920, 0, 1280, 800},
                                {{"cursorX", 0.25},
                                 {"cursorY", 0.125},
                                 {"displayWidth", 1280.0},
                                 {"displayHeight", 800.0}}},
                    PayloadCase{"pointer left of the captured display",
                                PointerPoint{-192, 1080},
                                kFullHd,
                                {{"cursorX", -0.1},
                                 {"cursorY", 1.0},
                                 {"displayWidth", 1920.0},
                                 {"displayHeight", 1080.0}}},
                    PayloadCase{"no position", std::nullopt, kFullHd, json::object()},
                    PayloadCase{"no captured display", PointerPoint{1, 1}, std::nullopt,
                                json::object()},
                    PayloadCase{"display without width", PointerPoint{1, 1},
                                DisplayBounds{0, 0, 0, 1080}, json::object()},
                    PayloadCase{"display without height", PointerPoint{1, 1},
                                DisplayBounds{0, 0, 1920, 0}, json::object()}));

TEST(CursorMessage, CarriesTypeAndThePhonesOwnSequence) {
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ(cursorMessage(7, json::object()), (json{{"type", "cursor"}, {"cursorSequence", 7}}));
  const json message = cursorMessage(12, cursorPayload(PointerPoint{960, 540}, kFullHd));
  EXPECT_EQ(message["type"], "cursor");
  EXPECT_EQ(message["cursorSequence"], 12);
  EXPECT_EQ(message["cursorX"], 0.5);
  // Four payload fields plus the type and the sequence.
  EXPECT_EQ(message.size(), 6u);
}

}  // namespace
}  // namespace tovrane
