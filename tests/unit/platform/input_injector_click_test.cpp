/*
 * Clicks the right button on the fake injector once for each click state and compares the recorded
 * event kinds with the expected run of down/up pairs.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/fake/fake_input_injector.h"

namespace tovrane {
namespace {

using Kind = RecordedInput::Kind;

// X11 has no click-state field: click state n reaches applications as n presses.
TEST(InputInjectorClick, ClickStateNIsNDownUpPairs) {
  struct Case {
    int clickState;
    // States below 1 still give one pair; 3 gives down, up, down, up, down, up.
    int pairs;
  } cases[] = {{-1, 1}, {0, 1}, {1, 1}, {2, 2}, {3, 3}};
  for (const Case& c : cases) {
    FakeInputInjector injector;
    injector.click(MouseButton::right, c.clickState);
    std::vector<Kind> expected;
    for (int i = 0; i < c.pairs; ++i) {
      expected.push_back(Kind::buttonDown);
      expected.push_back(Kind::buttonUp);
    }
    std::vector<Kind> kinds;
    for (const RecordedInput& event : injector.events()) {
      kinds.push_back(event.kind);
      EXPECT_EQ(event.button, MouseButton::right);
    }
    EXPECT_EQ(kinds, expected) << "click state " << c.clickState;
  }
}

}  // namespace
}  // namespace tovrane
