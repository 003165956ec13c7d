/*
 * Runs currentWindows against a fake window server to check the finished list: which windows are
 * in it, which one is front and which carry an icon. The fake supplies windows, the active window,
 * icons and process start times, and counts how often each icon is read. The icon cache lives as
 * long as one test, so calling list() twice shows what is remembered between lists.
 */
#include "control/window_list.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/fake/fake_window_server.h"

namespace tovrane {
namespace {

constexpr std::int32_t kThisProcess = 4242;
const std::vector<PlacedDisplay> kDisplays = {{1, {0, 0, 1000, 800}}, {2, {1000, 0, 1000, 800}}};

WindowFacts window(std::uint32_t id, std::optional<std::int32_t> pid, DisplayBounds frame) {
  WindowFacts facts;
  facts.id = id;
  facts.pid = pid;
  facts.app = "app" + std::to_string(pid.value_or(0));
  facts.title = "window " + std::to_string(id);
  facts.frame = frame;
  return facts;
}

// The tag makes each icon distinct, so a test can tell which window an icon was read from.
std::vector<std::uint8_t> png(std::uint8_t tag) { return {0x89, 'P', 'N', 'G', tag}; }

class WindowListTest : public testing::Test {
 protected:
  std::vector<RemoteWindow> list() {
    return currentWindows(server, icons, kDisplays, kThisProcess);
  }

  FakeWindowServer server;
  // Must be declared after server, because members are initialised in order and the cache is built
  // from the server.
  AppIconCache icons{server};
};

TEST_F(WindowListTest, MarksTheFrontmostAppsFirstWindowAndGivesEachAppOneIcon) {
  server.setWindows({window(10, 100, {0, 0, 400, 300}), window(11, 200, {1200, 0, 400, 300}),
                     window(12, 100, {100, 100, 400, 300}), window(13, 200, {50, 50, 400, 300}),
                     window(14, 100, {5000, 5000, 400, 300})});
  // Window 13 belongs to pid 200, whose first listed window is 11. That one is marked front, not
  // 13 itself.
  server.setActiveWindow(13);
  for (std::uint32_t id = 10; id <= 14; ++id)
    server.setIcon(id, png(static_cast<std::uint8_t>(id)));
  server.setStartTime(100, 1);
  server.setStartTime(200, 2);

  const auto windows = list();
  // The window on no display is left out.
  ASSERT_EQ(windows.size(), 4u);
  EXPECT_EQ(windows[0].id, 10u);
  EXPECT_FALSE(windows[0].isFront);
  EXPECT_TRUE(windows[1].isFront) << "the first listed window of the active window's app";
  EXPECT_FALSE(windows[3].isFront);
  EXPECT_EQ(windows[1].displayID, 2u);
  // Relative to display 2: (1200 - 1000) / 1000 = 0.2, 400 / 1000 = 0.4 and 300 / 800 = 0.375.
  EXPECT_EQ(windows[1].rect, (DisplayBounds{0.2, 0, 0.4, 0.375}));
  EXPECT_EQ(windows[0].icon, png(10));
  EXPECT_EQ(windows[1].icon, png(11));
  // Windows 12 and 13 belong to applications whose icon already went out with 10 and 11.
  EXPECT_EQ(windows[2].icon, std::nullopt);
  EXPECT_EQ(windows[3].icon, std::nullopt);

  // Icons are made once per application.
  list();
  EXPECT_EQ(server.iconReads(10), 1);
  EXPECT_EQ(server.iconReads(11), 1);
}

TEST_F(WindowListTest, WithoutAnActiveWindowNothingIsFront) {
  server.setWindows({window(10, 100, {0, 0, 400, 300}), window(11, 100, {0, 0, 400, 300})});
  for (const auto& w : list()) EXPECT_FALSE(w.isFront);
}

TEST_F(WindowListTest, AReusedPidGetsTheNewProcesssIcon) {
  server.setWindows({window(10, 100, {0, 0, 400, 300})});
  server.setIcon(10, png(1));
  server.setStartTime(100, 5000);
  EXPECT_EQ(list()[0].icon, png(1));

  // The process ended and a new one got its pid.
  server.setWindows({window(20, 100, {0, 0, 400, 300})});
  server.setIcon(20, png(2));
  // The start time tells the two processes apart. With the pid alone, the cache would answer with
  // the old icon.
  server.setStartTime(100, 9000);
  EXPECT_EQ(list()[0].icon, png(2));
  EXPECT_EQ(server.iconReads(20), 1);
}

TEST_F(WindowListTest, AnIconTooLargeIsLeftOutAndTriedAgain) {
  server.setWindows({window(10, 100, {0, 0, 400, 300})});
  server.setStartTime(100, 1);
  server.setIcon(10, std::vector<std::uint8_t>(9'000));
  EXPECT_EQ(list()[0].icon, std::nullopt);
  EXPECT_EQ(list()[0].icon, std::nullopt);
  // A refused icon is not remembered, so each of the two lists reads it again.
  EXPECT_EQ(server.iconReads(10), 2);
}

TEST_F(WindowListTest, WindowsWithoutAProcessEachCarryTheirOwnIcon) {
  server.setWindows(
      {window(10, std::nullopt, {0, 0, 400, 300}), window(11, std::nullopt, {0, 0, 400, 300})});
  server.setIcon(10, png(1));
  server.setIcon(11, png(2));
  // Without a pid each window counts as its own application, so neither icon is held back as a
  // repeat.
  const auto windows = list();
  EXPECT_EQ(windows[0].icon, png(1));
  EXPECT_EQ(windows[1].icon, png(2));
}

}  // namespace
}  // namespace tovrane
