/*
 * Feeds sequences of pixel scrolls to the accumulator and checks the whole clicks each one yields.
 * A click is 30 pixels, and what is left over is carried to the next scroll, separately for each
 * phone and axis.
 */
#include "platform/linux/wheel_click_accumulator.h"

#include <gtest/gtest.h>

#include <vector>

namespace tovrane {
namespace {

const Uuid kPhoneA = *Uuid::parse("AAAAAAAA-0000-4000-8000-000000000001");
const Uuid kPhoneB = *Uuid::parse("BBBBBBBB-0000-4000-8000-000000000002");

struct Scroll {
  const Uuid* phone;
  std::int64_t vertical;
  std::int64_t horizontal;
  WheelClicks expected;
};

struct WheelCase {
  const char* what;
  std::vector<Scroll> scrolls;
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name instead of its raw
// bytes.
void PrintTo(const WheelCase& c, std::ostream* out) { *out << c.what; }

class WheelClickTest : public testing::TestWithParam<WheelCase> {};

// One accumulator serves the whole case, so the order of scrolls matters: 65 gives two clicks and
// keeps 5, then 25 makes 30 and gives one more. Division truncates toward zero: -4096 gives -136,
// not -137.
TEST_P(WheelClickTest, PostsOneClickPerThirtyPixels) {
  WheelClickAccumulator wheel;
  const WheelCase& c = GetParam();
  for (std::size_t i = 0; i < c.scrolls.size(); ++i) {
    const Scroll& s = c.scrolls[i];
    EXPECT_EQ(wheel.add(*s.phone, s.vertical, s.horizontal), s.expected)
        << c.what << ", scroll " << i;
  }
}

const Uuid* A = &kPhoneA;
const Uuid* B = &kPhoneB;

INSTANTIATE_TEST_SUITE_P(
    Table, WheelClickTest,
    testing::Values(
        WheelCase{"65 px up: two clicks, 5 px kept", {{A, 65, 0, {2, 0}}, {A, 25, 0, {1, 0}}}},
        WheelCase{"65 px down", {{A, -65, 0, {-2, 0}}, {A, -25, 0, {-1, 0}}}},
        WheelCase{"slow scrolling adds up",
                  {{A, 10, 0, {0, 0}}, {A, 10, 0, {0, 0}}, {A, 10, 0, {1, 0}}}},
        WheelCase{"turning back uses up the remainder first",
                  {{A, 20, 0, {0, 0}}, {A, -40, 0, {0, 0}}, {A, -10, 0, {-1, 0}}}},
        WheelCase{"horizontal on its own",
                  {{A, 0, 95, {0, 3}}, {A, 0, -5, {0, 0}}, {A, 0, 25, {0, 0}}, {A, 0, 5, {0, 1}}}},
        WheelCase{"two phones never pool their remainders",
                  {{A, 20, 0, {0, 0}}, {B, 20, 0, {0, 0}}, {A, 10, 0, {1, 0}}, {B, 5, 0, {0, 0}}}},
        WheelCase{"the validator's largest scroll", {{A, -4096, 4096, {-136, 136}}}}));

TEST(WheelClickAccumulator, ForgettingAPhoneDropsItsRemainder) {
  WheelClickAccumulator wheel;
  wheel.add(kPhoneA, 25, 0);
  wheel.forget(kPhoneA);
  // Had the first 25 survived, the sum of 50 would give one click.
  EXPECT_EQ(wheel.add(kPhoneA, 25, 0), (WheelClicks{0, 0}));
}

}  // namespace
}  // namespace tovrane
