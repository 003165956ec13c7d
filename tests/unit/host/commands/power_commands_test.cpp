// "sleep", "rest", "wakeDisplay" and "brightnessStep" through the host on fakes and virtual
// time.
#include "host/commands/power_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/input_trace.h"
#include "unit/host/gate_fixture.h"

namespace tovrane::test {
namespace {

using nlohmann::json;
using testing::ElementsAre;
using testing::IsEmpty;

// Signs a phone in before each test and sets mark to the messages sent so far, so a test's first
// replies() call leaves out the sign-in traffic.
class PowerCommandsTest : public GateFixture {
 protected:
  void SetUp() override {
    GateFixture::SetUp();
    phone = authenticatedPhone();
    mark = phone.connection->sentMessages().size();
  }
  // Returns what the phone received since the last call, then moves mark to the end. A call
  // therefore also consumes those messages, and a test may call it just to drop them.
  std::vector<json> replies() {
    auto result = repliesSince(*phone.connection, mark);
    mark = phone.connection->sentMessages().size();
    return result;
  }

  Phone phone;
  std::size_t mark = 0;
};

TEST_F(PowerCommandsTest, SleepAnswersFirstAndSuspendsAMomentLater) {
  send(phone, {{"type", "sleep"}});
  EXPECT_EQ(replies(), (std::vector<json>{{{"type", "sleeping"}}}));
  EXPECT_EQ(power.suspendCount(), 0);
  // The suspend is due 0.35 s after the command: nothing at 0.34 s, one suspend after the further
  // 0.01 s. The gap lets the reply leave before the machine sleeps.
  advanceSeconds(0.34);
  EXPECT_EQ(power.suspendCount(), 0);
  advanceSeconds(0.01);
  EXPECT_EQ(power.suspendCount(), 1);

  // A refused suspend changes nothing for the phone; sleep needs no input permission.
  power.setSuspendSucceeds(false);
  desktop.setAccessibilityTrusted(false);
  advanceSeconds(3);
  // The phone still gets "sleeping", because the answer goes out before the suspend is tried. The
  // fake counts attempts, so the refused one raises suspendCount() from 1 to 2.
  send(phone, {{"type", "sleep"}});
  advanceSeconds(1);
  EXPECT_EQ(replies(), (std::vector<json>{{{"type", "sleeping"}}}));
  EXPECT_EQ(power.suspendCount(), 2);
}

TEST_F(PowerCommandsTest, RestLocksAndDarkensOnlyALockedSession) {
  struct Case {
    const char* name;
    bool lockTaken;
    bool sessionLocks;
    bool screenSaverComesOn;
    bool ready;
  };
  const Case cases[] = {
      {"the session says it is locked", true, true, false, true},
      // The X screen saver, forced on by anyone (display sleep does it too), is no lock.
      {"the screen saver comes on but the session stays unlocked", true, false, true, false},
      {"nothing listens to the lock", true, false, false, false},
      {"the lock is refused", false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one host and its fakes. The first case leaves the session locked and the
    // display asleep, so both are reset here; otherwise a later case would start out already
    // locked.
    power.setSessionLocked(false);
    power.setLockBehaviour(c.lockTaken, c.sessionLocks);
    displayPower.setScreenSaverActive(c.screenSaverComesOn);
    displayPower.wakeDisplay();
    // The fakes' counters keep growing over the cases, so each case compares against the values
    // read just before its command.
    const int locks = power.lockCount();
    const int sleeps = displayPower.sleeps();
    send(phone, {{"type", "rest"}});
    // Longer than the two seconds a lock has to show, so the failing cases have given up and
    // answered by now, and a successful one has also darkened the display.
    advanceSeconds(2.5);
    const auto sent = replies();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(power.lockCount(), locks + 1);
    if (c.ready) {
      EXPECT_EQ(sent[0]["type"], "activity");
      EXPECT_EQ(sent[0]["messageCode"], "rest.ready");
      EXPECT_EQ(displayPower.sleeps(), sleeps + 1);
    } else {
      EXPECT_EQ(sent[0], (json{{"type", "error"}, {"message", "A Mac nem zárolható."}}));
      EXPECT_EQ(displayPower.sleeps(), sleeps);
    }
  }
}

TEST_F(PowerCommandsTest, ALockThatShowsLateStillCountsWithinTwoSeconds) {
  // The lock request is accepted but the session does not report itself locked, so the host has to
  // keep waiting. The test then sets the locked state by hand after 1.5 s.
  power.setLockBehaviour(true, false);
  send(phone, {{"type", "rest"}});
  advanceSeconds(1.5);
  EXPECT_THAT(replies(), IsEmpty());
  power.setSessionLocked(true);
  advanceSeconds(0.1);
  const auto sent = replies();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["messageCode"], "rest.ready");
  // The display stays on for a while after "rest.ready". Counted from the moment the lock shows,
  // it is still awake at 0.1 + 0.59 = 0.69 s and asleep at 0.70 s.
  advanceSeconds(0.59);
  EXPECT_FALSE(displayPower.asleep());
  advanceSeconds(0.01);
  EXPECT_TRUE(displayPower.asleep());
}

TEST_F(PowerCommandsTest, RestNeedsRemoteAccessAndItsIdleSleepAssertion) {
  host->setRemoteAccessEnabled(false);
  runUntilIdle();
  // Drops whatever the phone was sent about remote access going off, so that the one message
  // checked below is the answer to "rest".
  replies();
  send(phone, {{"type", "rest"}});
  advanceSeconds(3);
  const auto sent = replies();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["messageCode"], "rest.disabled");
  EXPECT_EQ(power.lockCount(), 0);
  EXPECT_FALSE(displayPower.asleep());
}

TEST_F(PowerCommandsTest, WakeDisplayAnswersWhetherThereWasADisplay) {
  send(phone, {{"type", "wakeDisplay"}});
  displayPower.setAvailable(false);
  send(phone, {{"type", "wakeDisplay"}});
  const auto sent = replies();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["messageCode"], "display.awake");
  EXPECT_EQ(sent[1]["messageCode"], "display.wakeFailed");
  EXPECT_EQ(sent[1]["type"], "error");
}

TEST_F(PowerCommandsTest, BrightnessStepsAreKeyTaps) {
  // Clears the injector before sending, so the returned trace holds the taps of this one step and
  // not those of earlier calls.
  const auto taps = [&](int delta) {
    injector.clearEvents();
    send(phone, {{"type", "brightnessStep"}, {"delta", delta}});
    return inputTrace(injector);
  };
  // The sign of delta picks the key and its size the number of taps: 3 gives three down and up
  // pairs of key 225, -1 one pair of key 224, and 0 sends nothing.
  EXPECT_THAT(taps(3), ElementsAre("keydown 225", "keyup 225", "keydown 225", "keyup 225",
                                   "keydown 225", "keyup 225"));
  EXPECT_THAT(taps(-1), ElementsAre("keydown 224", "keyup 224"));
  EXPECT_THAT(taps(0), IsEmpty());
  // Sixteen taps of two events each. The step commands send no reply, as the check below shows.
  EXPECT_EQ(taps(16).size(), 32u);
  EXPECT_THAT(replies(), IsEmpty());
}

}  // namespace
}  // namespace tovrane::test
