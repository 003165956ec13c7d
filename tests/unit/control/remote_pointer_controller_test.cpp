/*
 * Tests who may steer the one pointer that several phones share. A press gives its phone the
 * lease, and other phones are refused until the holder lets go, has been idle long enough to be
 * displaced, or is timed out by a queued check. The lease table runs short scripts of calls
 * separated by virtual time, and the later tests cover the timeout, destruction and relative
 * motion. Most tests look at the owner and at the injected events together, because a lease that
 * ends must also send a button up or the desktop would keep dragging.
 */
#include "control/remote_pointer_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/manual_queue.h"
#include "support/input_trace.h"

namespace tovrane {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

const Uuid kFirstPhone = *Uuid::parse("AAAAAAAA-0000-4000-8000-000000000001");
const Uuid kSecondPhone = *Uuid::parse("BBBBBBBB-0000-4000-8000-000000000002");

class PointerTest : public testing::Test {
 protected:
  // Returns the events since the last clearing and empties the recorder, so each expectation sees
  // only what the latest calls injected. Tests also call it just to discard the events of their
  // setup.
  std::vector<std::string> takeTrace() {
    std::vector<std::string> trace = test::inputTrace(injector_);
    injector_.clearEvents();
    return trace;
  }

  // The controller is declared after the clock, queue and injector it uses, so it is destroyed
  // before them; its destructor may still have to send a button up.
  VirtualTime time_;
  ManualQueue main_{time_};
  FakeInputInjector injector_;
  std::unique_ptr<RemotePointerController> pointer_ =
      std::make_unique<RemotePointerController>(injector_, time_.clock(), main_);
};

// One step of a lease scenario: a phone's operation after some idle time, and its answer.
enum class Op { beginDrag, move, canControl, admitRelativeMove, release };
struct Step {
  // Counted from the previous step, not from the start of the scenario.
  double afterSeconds;
  Op op;
  const Uuid* phone;
  bool expected;  // ignored for release
};
struct LeaseCase {
  const char* what;
  std::vector<Step> steps;
  const Uuid* owner;  // nullptr: free at the end
  std::vector<std::string> eventsOfLastStep;
};

void PrintTo(const LeaseCase& c, std::ostream* out) { *out << c.what; }

class PointerLeaseTest : public PointerTest, public testing::WithParamInterface<LeaseCase> {};

TEST_P(PointerLeaseTest, FollowsTheLease) {
  const LeaseCase& c = GetParam();
  const PointerPoint point{100, 200};
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const Step& step = c.steps[i];
    // Time moves before the operation, so checks that fall due in the gap run first.
    time_.advanceSeconds(step.afterSeconds);
    // Leaves only the last step's events for the comparison after the loop; a press followed by a
    // drag is compared with the drag alone.
    injector_.clearEvents();
    bool answer = true;
    switch (step.op) {
      case Op::beginDrag:
        answer = pointer_->beginDrag(*step.phone, point);
        break;
      case Op::move:
        answer = pointer_->move(*step.phone, {150, 250});
        break;
      case Op::canControl:
        answer = pointer_->canControl(*step.phone);
        break;
      case Op::admitRelativeMove:
        answer = pointer_->admitRelativeMove(*step.phone);
        break;
      case Op::release:
        pointer_->release(*step.phone);
        break;
    }
    if (step.op != Op::release) {
      EXPECT_EQ(answer, step.expected) << "step " << i;
    }
  }
  if (c.owner) {
    EXPECT_EQ(pointer_->owner(), *c.owner);
  } else {
    EXPECT_EQ(pointer_->owner(), std::nullopt);
  }
  EXPECT_EQ(test::inputTrace(injector_), c.eventsOfLastStep);
}

// The rows store addresses of constants that live for the whole run, which leaves nullptr free to
// mean that nobody holds the pointer.
const Uuid* A = &kFirstPhone;
const Uuid* B = &kSecondPhone;

// The 3 s limit is inclusive: at 2.9 s the other phone is refused, at 3 s it displaces the holder.
// Idleness counts from the last activity, so a drag at 2 s still protects the holder at 4 s.
// Displacing only frees the pointer; the other phone becomes owner with its own beginDrag.
// canControl is more than a query, since it ends the asking phone's own press, whereas
// admitRelativeMove keeps it.
INSTANTIATE_TEST_SUITE_P(
    Table, PointerLeaseTest,
    testing::Values(
        LeaseCase{"a press holds the pointer",
                  {{0, Op::beginDrag, A, true}},
                  A,
                  {"move 100,200", "down left"}},
        LeaseCase{"a second press is refused while held",
                  {{0, Op::beginDrag, A, true}, {5, Op::beginDrag, B, false}},
                  A,
                  {}},
        LeaseCase{"the holder's move is a drag",
                  {{0, Op::beginDrag, A, true}, {1, Op::move, A, true}},
                  A,
                  {"move 150,250"}},
        LeaseCase{"another phone's move is refused",
                  {{0, Op::beginDrag, A, true}, {10, Op::move, B, false}},
                  A,
                  {}},
        LeaseCase{
            "a free pointer moves for anyone", {{0, Op::move, B, true}}, nullptr, {"move 150,250"}},
        LeaseCase{"another phone is refused while the holder was active within 3 s",
                  {{0, Op::beginDrag, A, true}, {2.9, Op::canControl, B, false}},
                  A,
                  {}},
        LeaseCase{"a holder idle for 3 s is displaced with a button up",
                  {{0, Op::beginDrag, A, true}, {3, Op::canControl, B, true}},
                  nullptr,
                  {"move 100,200", "up left"}},
        LeaseCase{
            "a drag counts as activity",
            {{0, Op::beginDrag, A, true}, {2, Op::move, A, true}, {2, Op::canControl, B, false}},
            A,
            {}},
        LeaseCase{"asking while holding ends the own press",
                  {{0, Op::beginDrag, A, true}, {0.5, Op::canControl, A, true}},
                  nullptr,
                  {"move 100,200", "up left"}},
        LeaseCase{"two phones: each holds the pointer in turn",
                  {{0, Op::beginDrag, A, true},
                   {4, Op::canControl, B, true},
                   {0, Op::beginDrag, B, true},
                   {1, Op::canControl, A, false}},
                  B,
                  {}},
        LeaseCase{"a relative move of the holder keeps the press",
                  {{0, Op::beginDrag, A, true}, {0, Op::admitRelativeMove, A, true}},
                  A,
                  {}},
        LeaseCase{"a relative move of another phone waits for 3 s of idleness",
                  {{0, Op::beginDrag, A, true}, {1, Op::admitRelativeMove, B, false}},
                  A,
                  {}},
        LeaseCase{"a relative move of another phone ends an idle press",
                  {{0, Op::beginDrag, A, true}, {3, Op::admitRelativeMove, B, true}},
                  nullptr,
                  {"move 100,200", "up left"}},
        LeaseCase{"release by another phone does nothing",
                  {{0, Op::beginDrag, A, true}, {0, Op::release, B, true}},
                  A,
                  {}},
        LeaseCase{"release by the holder lets go",
                  {{0, Op::beginDrag, A, true}, {0, Op::release, A, true}},
                  nullptr,
                  {"move 100,200", "up left"}}),
    [](const testing::TestParamInfo<LeaseCase>& info) {
      // GoogleTest accepts only letters, digits and underscores here, so spaces and punctuation
      // are dropped. Two descriptions that differ only in those would give the same test name,
      // which is not allowed.
      std::string name;
      for (const char* c = info.param.what; *c; ++c) {
        // The cast matters because isalnum is undefined for negative char values.
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
      }
      return name;
    });

TEST_F(PointerTest, NonFinitePositionsAreRefusedWithoutEvents) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // One bad coordinate is enough for a refusal, and a refused press must not leave its phone as
  // owner.
  EXPECT_FALSE(pointer_->beginDrag(kFirstPhone, {nan, 10}));
  EXPECT_FALSE(pointer_->move(kFirstPhone, {10, inf}));
  EXPECT_EQ(pointer_->owner(), std::nullopt);
  EXPECT_THAT(takeTrace(), IsEmpty());
}

TEST_F(PointerTest, AnIdlePressIsReleasedWithinTwoSecondsOfThirty) {
  ASSERT_TRUE(pointer_->beginDrag(kFirstPhone, {10, 10}));
  takeTrace();
  // The release may come anywhere from 30 s to 32 s: the press is still held at 29.9 s and must be
  // gone at 29.9 + 2.1 = 32 s.
  time_.advanceSeconds(29.9);
  EXPECT_EQ(pointer_->owner(), kFirstPhone);
  time_.advanceSeconds(2.1);
  EXPECT_EQ(pointer_->owner(), std::nullopt);
  EXPECT_THAT(takeTrace(), ElementsAre("move 10,10", "up left"));
  time_.advanceSeconds(10);
  EXPECT_EQ(time_.pendingCount(), 0u) << "the idle check stops once the press is released";
}

TEST_F(PointerTest, ActivityPostponesTheIdleRelease) {
  ASSERT_TRUE(pointer_->beginDrag(kFirstPhone, {10, 10}));
  time_.advanceSeconds(20);
  ASSERT_TRUE(pointer_->move(kFirstPhone, {20, 20}));
  time_.advanceSeconds(29);  // 49 s after the press, 29 s after the drag
  EXPECT_EQ(pointer_->owner(), kFirstPhone);
  // Now 29 + 3 = 32 s have passed since the drag, the same margin as for a press without activity.
  time_.advanceSeconds(3);
  EXPECT_EQ(pointer_->owner(), std::nullopt);
}

// Both presses come from the same phone, so a check that compared only the owner would take the
// second for the first. At 35 s the first press is past its 30 s, but the second is just 10 s old
// and must survive.
TEST_F(PointerTest, AnOlderPressCheckNeverReleasesANewerPress) {
  ASSERT_TRUE(pointer_->beginDrag(kFirstPhone, {10, 10}));
  time_.advanceSeconds(10);
  pointer_->release(kFirstPhone);
  time_.advanceSeconds(15);
  ASSERT_TRUE(pointer_->beginDrag(kFirstPhone, {30, 30}));  // 25 s after the first press
  time_.advanceSeconds(10);  // the first press's 30 s mark has passed
  EXPECT_EQ(pointer_->owner(), kFirstPhone);
  time_.advanceSeconds(22);  // 32 s after the second press
  EXPECT_EQ(pointer_->owner(), std::nullopt);
}

TEST_F(PointerTest, DestroyingTheControllerEndsAHeldPressAndItsChecks) {
  ASSERT_TRUE(pointer_->beginDrag(kFirstPhone, {5, 6}));
  takeTrace();
  // The destructor has to send the button up itself, since no later call could do it. The injector
  // belongs to the fixture and is still there to record it.
  pointer_.reset();
  EXPECT_THAT(takeTrace(), ElementsAre("move 5,6", "up left"));
  time_.advanceSeconds(60);  // the queued check finds the controller gone
  EXPECT_THAT(takeTrace(), IsEmpty());
}

TEST_F(PointerTest, RelativeMovesFromTheCurrentPosition) {
  injector_.setPointerLocation(PointerPoint{300, 400});
  EXPECT_EQ(pointer_->moveBy(kFirstPhone, 5, -1), (PointerPoint{305, 399}));
  EXPECT_THAT(takeTrace(), ElementsAre("moveBy 5,-1"));
  // Relative motion on a free pointer takes no lease.
  EXPECT_EQ(pointer_->owner(), std::nullopt);

  ASSERT_TRUE(pointer_->beginDrag(kFirstPhone, {10, 10}));
  takeTrace();
  // The press put the pointer at 10,10, so the result is 13,14 and no longer depends on the
  // 300,400 set earlier.
  EXPECT_EQ(pointer_->moveBy(kFirstPhone, 3, 4), (PointerPoint{13, 14}));
  EXPECT_THAT(takeTrace(), ElementsAre("moveBy 3,4")) << "a drag while the press is held";
  EXPECT_EQ(pointer_->moveBy(kSecondPhone, 1, 1), std::nullopt) << "not under another's lease";
  EXPECT_THAT(takeTrace(), IsEmpty());

  injector_.setPointerLocation(std::nullopt);
  // Holding the lease does not help here: without a known location there is nothing to add the
  // motion to.
  EXPECT_EQ(pointer_->moveBy(kFirstPhone, 1, 1), std::nullopt) << "no position to report";
}

// The motion is relative to where the pointer really is, and the position reported is where the
// desktop put it, whoever else moved the pointer meanwhile.
TEST_F(PointerTest, RelativeMovesFollowThePointerMovedBySomeoneElse) {
  injector_.setPointerLocation(PointerPoint{100, 100});
  ASSERT_EQ(pointer_->moveBy(kFirstPhone, 10, 0), (PointerPoint{110, 100}));
  injector_.setPointerLocation(PointerPoint{700, 50});  // the local mouse
  takeTrace();
  // 700 + 10 and 50 + 5 give 710,55; counting from the last reported position would give 120,105.
  EXPECT_EQ(pointer_->moveBy(kFirstPhone, 10, 5), (PointerPoint{710, 55}));
  EXPECT_THAT(takeTrace(), ElementsAre("moveBy 10,5"));
}

// The desktop keeps whole pixels: slow movement must add up instead of rounding away.
TEST_F(PointerTest, FractionsOfAPixelAddUpWhileThePointerStaysPut) {
  injector_.setPointerLocation(PointerPoint{100, 100});
  std::optional<PointerPoint> reported;
  for (int i = 0; i < 5; ++i) {
    // The reports run 100.4, 100.8, 101.2, 101.6, 102.0 while the desktop stores 100, 101, 101,
    // 102, 102. Starting each time from the stored pixel would give 100.4 and round back to 100
    // for ever.
    reported = pointer_->moveBy(kFirstPhone, 0.4, 0);
    ASSERT_TRUE(reported);
    // Plays the desktop's part by storing the reported position in whole pixels.
    injector_.setPointerLocation(PointerPoint{std::round(reported->x), std::round(reported->y)});
  }
  EXPECT_DOUBLE_EQ(reported->x, 102);
  EXPECT_EQ(injector_.pointerLocation(), (PointerPoint{102, 100}));

  // Once the pointer is moved by someone else, its real position counts again.
  injector_.setPointerLocation(PointerPoint{500, 500});
  reported = pointer_->moveBy(kFirstPhone, 0.4, 0);
  ASSERT_TRUE(reported);
  EXPECT_DOUBLE_EQ(reported->x, 500.4);
  EXPECT_EQ(reported->y, 500);
}

}  // namespace
}  // namespace tovrane
