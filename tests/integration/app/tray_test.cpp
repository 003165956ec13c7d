// The real app's status item: with a tray (a StatusNotifierItem watcher, or trayer's XEmbed tray)
// its left click opens the panel; without one the panel opens as a window at start, so it can
// always be reached.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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
    // Nothing leaves the machine; the panel and its menu speak Hungarian.
    writeAppSettings(home_.path(), {{"p2pEnabled", false},
                                    {"stunServers", nlohmann::json::array()},
                                    {"appLanguage.v1", "hu"},
                                    {"launchAtLogin", false}});
  }

  // Starts the fake watcher and the app; the item's bus name once it registered.
  std::optional<std::string> startWithTray(std::optional<SpawnedProcess>& watcher,
                                           std::optional<RunningApp>& app) {
    watcher.emplace(std::vector<std::string>{"/usr/bin/python3", TOVRANE_WATCHER_SCRIPT},
                    environment_);
    if (!watcher->waitForLine("ready", 10s)) return std::nullopt;
    app.emplace(home_.path(), environment_);
    const auto registered = watcher->nextLine(20s);
    if (!registered || !registered->starts_with("registered ")) return std::nullopt;
    if (!app->waitUntilStarted()) return std::nullopt;
    return registered->substr(std::string_view("registered ").size());
  }

  // The exported menu: one "toggle-state enabled label" text per item, "-" for a separator.
  std::vector<std::string> menuLayout(const std::string& item) {
    const auto result = runProgram({"/usr/bin/python3", TOVRANE_DBUSMENU_CLIENT, "layout", item},
                                   30s, environment_);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    std::vector<std::string> lines;
    std::istringstream in(result.output);
    for (std::string line; std::getline(in, line);) {
      lines.push_back(line.substr(line.find('\t') + 1));  // without the id
    }
    return lines;
  }

  bool clickMenuItem(const std::string& item, const std::string& label) {
    const auto result = runProgram(
        {"/usr/bin/python3", TOVRANE_DBUSMENU_CLIENT, "click", item, label}, 30s, environment_);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return result.exitCode == 0;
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
  ASSERT_TRUE(app.waitUntilStarted());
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

// A tray host reads the menu over D-Bus: the seven items in Hungarian, the update check disabled
// (the package manager updates the app); clicking the launch item writes the autostart entry and
// the next layout shows it checked; the settings item opens the panel.
TEST_F(Tray, TheExportedMenu) {
  std::optional<SpawnedProcess> watcher;
  std::optional<RunningApp> app;
  const auto item = startWithTray(watcher, app);
  ASSERT_TRUE(item.has_value());
  const std::vector<std::string> expected{
      "-1\t1\tTovrane megnyitása",    "-1\t1\tEszköz keresése",         "-1\t1\t-",
      "-1\t1\tBeállítások…",          "0\t1\tIndítás bejelentkezéskor", "-1\t1\t-",
      "-1\t0\tFrissítések keresése…", "-1\t1\tA Tovrane névjegye",      "-1\t1\tKilépés"};
  EXPECT_EQ(menuLayout(*item), expected);

  const auto autostart = home_.path() / "config" / "autostart" / "tovrane.desktop";
  EXPECT_FALSE(std::filesystem::exists(autostart));
  ASSERT_TRUE(clickMenuItem(*item, "Indítás bejelentkezéskor"));
  bool checked = false;
  for (int tries = 0; tries < 100 && !checked; ++tries) {
    const auto layout = menuLayout(*item);
    checked = layout.size() > 4 && layout[4] == "1\t1\tIndítás bejelentkezéskor";
    if (!checked) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(checked);
  EXPECT_TRUE(std::filesystem::exists(autostart));

  EXPECT_FALSE(panelVisible(app->pid(), 0ms));
  ASSERT_TRUE(clickMenuItem(*item, "Beállítások…"));
  EXPECT_TRUE(panelVisible(app->pid(), 5s));
}

// A host that reads the menu without announcing it first gets the items' icons all the same.
TEST_F(Tray, TheExportedMenuHasItsIconsUnasked) {
  std::optional<SpawnedProcess> watcher;
  std::optional<RunningApp> app;
  const auto item = startWithTray(watcher, app);
  ASSERT_TRUE(item.has_value());
  const auto result =
      runProgram({"/usr/bin/python3", TOVRANE_DBUSMENU_CLIENT, "icons", *item}, 30s, environment_);
  ASSERT_EQ(result.exitCode, 0) << result.output;
  std::map<std::string, std::string> icons;
  std::istringstream in(result.output);
  for (std::string line; std::getline(in, line);) {
    const auto tab = line.find('\t');
    icons[line.substr(0, tab)] = line.substr(tab + 1);
  }
  for (const char* label : {"Eszköz keresése", "Beállítások…", "Frissítések keresése…",
                            "A Tovrane névjegye", "Kilépés"}) {
    EXPECT_NE(icons[label], "none") << label;
    EXPECT_FALSE(icons[label].empty()) << label << " missing";
  }
  EXPECT_EQ(icons["Tovrane megnyitása"], "none");
}

// With the app's language left at "System", a tray host reads the menu in the desktop's language.
TEST_F(Tray, TheMenuSpeaksTheDesktopsLanguage) {
  writeAppSettings(
      home_.path(),
      {{"p2pEnabled", false}, {"stunServers", nlohmann::json::array()}, {"launchAtLogin", false}});
  environment_["LANGUAGE"] = "ja";
  std::optional<SpawnedProcess> watcher;
  std::optional<RunningApp> app;
  const auto item = startWithTray(watcher, app);
  ASSERT_TRUE(item.has_value());
  std::vector<std::string> labels;
  for (const auto& line : menuLayout(*item)) labels.push_back(line.substr(line.rfind('\t') + 1));
  const std::vector<std::string> expected{
      "Tovrane を開く",      "デバイスを探す",   "-",   "設定…", "ログイン時に起動", "-",
      "アップデートを確認…", "Tovrane について", "終了"};
  EXPECT_EQ(labels, expected);
}

// Whether an XEmbed tray owns the screen's tray selection, within the time.
bool xembedTrayReady(std::chrono::milliseconds within) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (true) {
    const auto owner = runProgram(
        {"/usr/bin/python3", "-c",
         "from Xlib import display\n"
         "d = display.Display()\n"
         "raise SystemExit(d.get_selection_owner(d.intern_atom('_NET_SYSTEM_TRAY_S0')) == 0)\n"},
        10s);
    if (owner.exitCode == 0) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
}

// Under an XEmbed tray (trayer at the screen's top right, no StatusNotifierItem watcher) the
// tray says where the icon is, and a left click on it opens the panel right below it, inside the
// screen. The whole screen is saved for review.
TEST_F(Tray, UnderAnXEmbedTrayThePanelOpensAtTheIcon) {
  // The click on the icon is a real pointer click, made through XTEST.
  if (!serverHasXTest()) GTEST_SKIP() << "needs an X server with XTEST to click the tray icon";
  SpawnedProcess trayer({"/usr/bin/trayer", "--edge", "top", "--align", "right", "--widthtype",
                         "request", "--height", "24", "--SetDockType", "true"},
                        environment_);
  ASSERT_TRUE(xembedTrayReady(10s));
  RunningApp app(home_.path(), environment_);
  ASSERT_TRUE(app.waitUntilStarted());
  for (const auto& line : app.lines()) EXPECT_NE(line, kNoTray);

  // The icon is the app's only visible window until the panel opens.
  std::vector<std::string> windows;
  for (int tries = 0; tries < 100 && windows.empty(); ++tries) {
    windows = visibleWindows(app.pid(), "");
    if (windows.empty()) std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(windows.size(), 1u);
  const auto iconWindow = windows.front();
  const auto icon = windowGeometry(iconWindow);
  const auto screen = screenGeometry();
  ASSERT_TRUE(icon.has_value() && screen.has_value());
  ASSERT_LT(icon->width, 64) << "not the tray icon";
  ASSERT_TRUE(clickAt(icon->x + icon->width / 2, icon->y + icon->height / 2));

  std::optional<WindowGeometry> panel;
  for (int tries = 0; tries < 100 && !panel; ++tries) {
    for (const auto& window : visibleWindows(app.pid(), "")) {
      if (window != iconWindow) panel = windowGeometry(window);
    }
    if (!panel) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(panel.has_value()) << "the panel did not open";
  saveScreen(std::filesystem::path(TOVRANE_SCREENSHOT_DIR) / "tray_xembed_panel_at_icon.png");
  EXPECT_EQ(panel->width, 340);
  EXPECT_EQ(panel->y, icon->y + icon->height);
  EXPECT_LE(panel->x, icon->x + icon->width / 2);
  EXPECT_GE(panel->x + panel->width, icon->x + icon->width / 2);
  EXPECT_GE(panel->x, 0);
  EXPECT_LE(panel->x + panel->width, screen->width);
}

}  // namespace
}  // namespace tovrane::test
