// The updater model over a fake update controller whose reports come from another thread, as a
// real framework's would.
#include "ui/app_updater.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/manual_queue.h"
#include "ui/update_section_view.h"

namespace tovrane {
namespace {

using namespace std::chrono_literals;

// Holds the two settings and the last check date like a framework's updater; its reports are
// sent from a thread of its own.
class FakeUpdateController final : public UpdateController {
 public:
  // Keeps only a pointer, so the delegate must outlive its use here. Before this call delegate()
  // and report() have nothing to refer to.
  void start(Delegate& delegate) override {
    delegate_ = &delegate;
    ++starts;
  }
  bool hasUpdater() const override { return updaterReady; }
  bool automaticallyChecks() const override { return checks; }
  void setAutomaticallyChecks(bool on) override {
    // With acceptsWrites off the value is dropped silently, as the caller gets no error and can
    // find out only by reading it back.
    if (acceptsWrites) checks = on;
  }
  bool automaticallyDownloads() const override { return downloads; }
  void setAutomaticallyDownloads(bool on) override {
    if (acceptsWrites) downloads = on;
  }
  std::optional<WallTime> lastCheckDate() const override { return lastCheck; }
  bool canCheckForUpdates() const override { return canCheck; }
  void checkForUpdates() override { ++userChecks; }

  Delegate& delegate() { return *delegate_; }

  // Sends a report from another thread and waits until it was sent.
  void report(const std::function<void(Delegate&)>& send) {
    // The join means the reporting thread and the test never run at the same time, so the test can
    // look at the model right after the call.
    std::thread([&] { send(*delegate_); }).join();
  }

  bool updaterReady = true;
  bool acceptsWrites = true;
  bool checks = true;
  bool downloads = false;
  bool canCheck = true;
  std::optional<WallTime> lastCheck;
  int starts = 0;
  int userChecks = 0;

 private:
  Delegate* delegate_ = nullptr;
};

class AppUpdaterTest : public testing::Test {
 protected:
  AppUpdaterTest() {
    // The callback is set before start(), so that changes made while starting are counted as well.
    updater.setOnChange([this] { ++changes; });
    updater.start();
  }

  const AppUpdaterState& state() const { return updater.published(); }

  VirtualTime time;
  // Work posted here waits until a test calls time.runUntilIdle(), which lets the tests look at
  // the state before and after delivery.
  ManualQueue mainQueue{time};
  FakeUpdateController controller;
  int activations = 0;
  int changes = 0;
  // Declared last because it uses the queue, the controller and the counter above; it is also the
  // first to be destroyed.
  AppUpdater updater{mainQueue, &controller, [this] { ++activations; }};
};

// The rule kept is that downloads are never on while checks are off. Turning checks off takes
// downloads with it, and turning downloads on brings checks along; the two opposite moves leave
// the other setting alone.
TEST_F(AppUpdaterTest, TheTwoAutomaticSettingsAreCoupled) {
  struct Case {
    const char* name;
    bool checks, downloads;  // the controller before
    bool setChecks;          // which setter
    bool value;
    bool checksAfter, downloadsAfter;
  };
  for (const Case& c : {
           Case{"checksOffTakesDownloads", true, true, true, false, false, false},
           Case{"checksOnLeavesDownloadsOff", false, false, true, true, true, false},
           Case{"downloadsOnTurnsChecksOn", false, false, false, true, true, true},
           Case{"downloadsOffKeepsChecks", true, true, false, false, true, false},
       }) {
    controller.checks = c.checks;
    controller.downloads = c.downloads;
    // The fields were set behind the model's back, so it must read them again before the setter
    // runs.
    updater.refresh();
    if (c.setChecks) {
      updater.setAutomaticChecks(c.value);
    } else {
      updater.setAutomaticDownloads(c.value);
    }
    EXPECT_EQ(controller.checks, c.checksAfter) << c.name;
    EXPECT_EQ(controller.downloads, c.downloadsAfter) << c.name;
    EXPECT_EQ(state().automaticallyChecks, c.checksAfter) << c.name;
    EXPECT_EQ(state().automaticallyDownloads, c.downloadsAfter) << c.name;
    // The downloads switch can be used just while checks are on.
    EXPECT_EQ(updateSectionView(updater, AppLanguage::en).downloadsSwitchEnabled, c.checksAfter)
        << c.name;
  }
}

TEST_F(AppUpdaterTest, ASwitchWhoseWriteDidNotReachTheFrameworkSpringsBack) {
  // The controller keeps its initial true, and the model must publish what it reads back, not the
  // value it asked for.
  controller.acceptsWrites = false;
  updater.setAutomaticChecks(false);
  EXPECT_TRUE(state().automaticallyChecks);
}

TEST_F(AppUpdaterTest, AUserCheckRunsUntilItsCycleEndsOnTheMainQueue) {
  updater.checkForUpdates();
  EXPECT_TRUE(state().checking);
  EXPECT_EQ(controller.userChecks, 1);
  // A check asked for by the user also brings one activation.
  EXPECT_EQ(activations, 1);

  // Both reports are sent from another thread and only queued; they take effect in this order once
  // the queue runs.
  controller.report([](auto& delegate) { delegate.updateFound("2.1"); });
  controller.report([](auto& delegate) { delegate.updateCycleFinished(); });
  // Nothing changes off the main queue.
  EXPECT_TRUE(state().checking);
  EXPECT_FALSE(state().availableVersion);
  time.runUntilIdle();
  EXPECT_FALSE(state().checking);
  EXPECT_EQ(state().availableVersion, "2.1");
  const auto found = updateSectionView(updater, AppLanguage::hu);
  EXPECT_EQ(found.stateLine, "Új verzió érhető el: 2.1");
  EXPECT_EQ(found.buttonTitle, "Frissítés most");

  // A later check that finds none takes the version away.
  controller.report([](auto& delegate) { delegate.noUpdateFound(); });
  time.runUntilIdle();
  EXPECT_FALSE(state().availableVersion);
  EXPECT_EQ(updateSectionView(updater, AppLanguage::hu).stateLine, "Naprakész vagy");
}

TEST_F(AppUpdaterTest, ABackgroundCycleThatEndsClearsTheUsersCheck) {
  updater.checkForUpdates();
  // The report does not say which cycle ended, so the model cannot tell a background one from the
  // user's. Any end clears the flag, and the button cannot stay stuck on checking.
  controller.report([](auto& delegate) { delegate.updateCycleFinished(); });
  time.runUntilIdle();
  EXPECT_FALSE(state().checking);
}

// Enabled if the framework can check, or a check is running, or there is no last check date. The
// last case has none of the three: it cannot start, is not running and has a date.
TEST_F(AppUpdaterTest, TheCheckButtonIsEnabledWhenACheckCanStartRunsOrNeverRan) {
  struct Case {
    const char* name;
    bool canCheck;
    bool checking;
    bool everChecked;
    bool enabled;
  };
  for (const Case& c : {
           Case{"neverCheckedWhateverTheFrameworkSays", false, false, false, true},
           Case{"canStart", true, false, true, true},
           Case{"runningThoughItCannotStart", false, true, true, true},
           Case{"cannotStartNotRunning", false, false, true, false},
       }) {
    // Each case has its own model, since a running check or a date would otherwise leak into the
    // next one.
    VirtualTime ownTime;
    ManualQueue ownQueue{ownTime};
    FakeUpdateController own;
    own.canCheck = c.canCheck;
    // Which date it is does not matter, only that there is one.
    if (c.everChecked) own.lastCheck = WallTime(std::chrono::hours(24 * 20000));
    // The activation callback is empty, and the running case still asks for a check, so the model
    // must cope without one.
    AppUpdater model(ownQueue, &own, {});
    model.start();
    // Sets checking even though canCheck is false, which the "running" case depends on.
    if (c.checking) model.checkForUpdates();
    EXPECT_EQ(model.checkEnabled(), c.enabled) << c.name;
    const auto view = updateSectionView(model, AppLanguage::en);
    EXPECT_EQ(view.buttonEnabled, c.enabled) << c.name;
    EXPECT_EQ(view.lastCheckLine.starts_with("Last checked: "), c.everChecked) << c.name;
  }
}

// These questions are put to the delegate directly and answered at once; the queue is not run
// before the results are checked.
TEST_F(AppUpdaterTest, TheFrameworksQuestions) {
  EXPECT_EQ(controller.starts, 1);
  UpdateController::Delegate& delegate = controller.delegate();
  EXPECT_TRUE(delegate.allowsGentleReminders());
  EXPECT_TRUE(delegate.shouldHandleScheduledUpdate(true));
  EXPECT_FALSE(delegate.shouldHandleScheduledUpdate(false));
  // The count moves with true but not with false, so a test must try both values.
  delegate.willShowUpdate(false);
  EXPECT_EQ(activations, 0);
  delegate.willShowUpdate(true);
  EXPECT_EQ(activations, 1);
}

TEST(AppUpdaterWithoutControllerTest, RequestsDoNothingAndTheSectionSaysWhoUpdates) {
  VirtualTime time;
  ManualQueue mainQueue{time};
  int activations = 0;
  // A null controller is allowed and means that updates come from elsewhere.
  AppUpdater updater(mainQueue, nullptr, [&] { ++activations; });
  updater.start();
  updater.checkForUpdates();
  updater.setAutomaticChecks(false);
  updater.setAutomaticDownloads(true);
  // None of the three requests may leave a trace: the state still equals a default one, with no
  // check shown as running.
  EXPECT_EQ(updater.published(), AppUpdaterState{});
  EXPECT_EQ(activations, 0);
  const auto view = updateSectionView(updater, AppLanguage::en);
  EXPECT_TRUE(view.packageManaged);
  EXPECT_FALSE(view.availableVersion);
}

}  // namespace
}  // namespace tovrane
