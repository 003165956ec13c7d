// The real app's status item: with a tray its left click opens the panel; without one the panel
// opens as a window at start, so it can always be reached.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "support/run_program.h"
#include "support/running_app.h"
#include "support/test_dirs.h"
#include "x_windows.h"

namespace tovrane::test {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kNoTray = "no system tray: showing the panel as a window";

// Whether a visible window of the process is titled "Tovrane" (the panel), within the time.
bool panelVisible(pid_t pid, std::chrono::milliseconds within) {
  return visibleWindow(pid, "^Tovrane$", within).has_value();
}

class Tray : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs the X desktop of scripts/test";
    const auto address = bus_.nextLine(5s);
    ASSERT_TRUE(address.has_value()) << "no private session bus";
    environment_ = appHomeEnvironment(home_.path());
    environment_["DBUS_SESSION_BUS_ADDRESS"] = *address;
  }

  TempDir home_;
  SpawnedProcess bus_{
      {"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}};
  std::map<std::string, std::string> environment_;
};

TEST_F(Tray, WithoutATrayThePanelOpensAtStart) {
  RunningApp app(home_.path(), environment_);
  ASSERT_TRUE(app.waitForLine(kNoTray, 20s));
  EXPECT_TRUE(panelVisible(app.pid(), 5s));
}

TEST_F(Tray, ALeftClickOnTheStatusItemOpensThePanel) {
  SpawnedProcess watcher({"/usr/bin/python3", std::string(TOVRANE_WATCHER_SCRIPT)}, environment_);
  ASSERT_TRUE(watcher.waitForLine("ready", 10s));
  RunningApp app(home_.path(), environment_);
  const auto registered = watcher.nextLine(20s);
  ASSERT_TRUE(registered.has_value() && registered->starts_with("registered "));
  ASSERT_TRUE(app.waitUntilListening());
  for (const auto& line : app.lines()) EXPECT_NE(line, kNoTray);
  EXPECT_FALSE(panelVisible(app.pid(), 0ms));

  const std::string item = registered->substr(std::string_view("registered ").size());
  // The left click as a tray host sends it; waiting for the reply means the app has handled it.
  const auto activated = runProgram(
      {"/usr/bin/dbus-send", "--session", "--print-reply", "--dest=" + item, "/StatusNotifierItem",
       "org.kde.StatusNotifierItem.Activate", "int32:0", "int32:0"},
      30s, environment_);
  ASSERT_EQ(activated.exitCode, 0) << activated.output;
  EXPECT_TRUE(panelVisible(app.pid(), 5s));
}

}  // namespace
}  // namespace tovrane::test
