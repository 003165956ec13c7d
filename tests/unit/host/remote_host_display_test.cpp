/*
 * Checks how a running host reacts when its set of displays changes, and what its diagnostics
 * reply contains. The fixture tests start from two displays and two authenticated phones, of which
 * only the first is marked as watching the screen. A test replaces the fake display list, reports
 * the change and runs until idle, since the host handles nothing before that. Results are read
 * from the streamer state, the encoder call counts and the messages recorded on the fake
 * connections.
 */
#include <gtest/gtest.h>

#include "host/notices/host_diagnostics.h"
#include "remote_host_fixture.h"

namespace tovrane::test {
namespace {

DisplayInfo display(std::uint32_t id, double x, bool isMain, std::string name = {}) {
  return DisplayInfo{.id = id,
                     .name = std::move(name),
                     .bounds = {.x = x, .y = 0, .width = 1920, .height = 1080},
                     .isMain = isMain};
}

class DisplayTest : public RemoteHostFixture {
 protected:
  void SetUp() override {
    // The host learns of both displays before a phone connects, so this first report leaves no
    // "screenDisplays" message on either connection.
    displays.setDisplays({display(1, 0, true, "Studio"), display(2, 1920, false)});
    startHost();
    displays.reportChange();
    runUntilIdle();
    watcher = connect("192.168.1.20");
    other = connect("192.168.1.21");
    authenticate(*watcher, "A");
    authenticate(*other, "B");
    peerOf(*watcher)->screenWatching = true;
  }
  std::vector<nlohmann::json> screenDisplays(const FakeConnection& connection) const {
    std::vector<nlohmann::json> found;
    for (const auto& message : connection.sentMessages()) {
      if (message["type"] == "screenDisplays") found.push_back(message);
    }
    return found;
  }
  std::shared_ptr<FakeConnection> watcher, other;
};

TEST_F(DisplayTest, LosingTheCapturedDisplayMovesCaptureToTheMainDisplay) {
  streamer.selectDisplay(2);
  streamer.start();
  // Gives the later check something to find: after the switch, lastAckedSequence must have caught
  // up with this 7.
  peerOf(*watcher)->frameSequence = 7;
  displays.setDisplays({display(1, 0, true, "Studio")});
  displays.reportChange();
  runUntilIdle();
  EXPECT_EQ(streamer.state().capturedDisplayID, 1u);
  EXPECT_EQ(host->eventLog().events().back().text, "Display switched");
  EXPECT_TRUE(peerOf(*watcher)->waitingForKeyFrame);
  EXPECT_EQ(peerOf(*watcher)->lastAckedSequence, 7);
  EXPECT_GE(videoEncoder.count("invalidate"), 1u);
  const auto sent = screenDisplays(*watcher);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["selected"], 1);
  EXPECT_EQ(sent[0]["dockPosition"], "bottom");
  EXPECT_EQ(sent[0]["displays"].size(), 1u);
  EXPECT_TRUE(screenDisplays(*other).empty());
}

TEST_F(DisplayTest, AddedDisplayKeepsTheCaptureAndResetsOnlyWhileCapturing) {
  // Capture is not running yet, so the first change must leave this count alone; the second, made
  // while capturing, must raise it by exactly one.
  const auto invalidations = videoEncoder.count("invalidate");
  // Display 3 lies at x = -1920, left of the main display at 0, so it is listed first although it
  // was added last.
  displays.setDisplays({display(1, 0, true), display(2, 1920, false), display(3, -1920, false)});
  displays.reportChange();
  runUntilIdle();
  EXPECT_EQ(streamer.state().capturedDisplayID, 1u);
  EXPECT_EQ(videoEncoder.count("invalidate"), invalidations);
  const auto sent = screenDisplays(*watcher);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["displays"][0]["id"], 3);  // leftmost first

  streamer.start();
  // Displays 2 and 3 go while the captured display 1 stays; the encoder is reset all the same.
  displays.setDisplays({display(1, 0, true)});
  displays.reportChange();
  runUntilIdle();
  EXPECT_EQ(videoEncoder.count("invalidate"), invalidations + 1);
}

TEST_F(DisplayTest, UnchangedDisplaySetDoesNothing) {
  displays.reportChange();
  runUntilIdle();
  EXPECT_TRUE(screenDisplays(*watcher).empty());
}

TEST_F(DisplayTest, TargetedBroadcastReachesOnlyThatPhone) {
  // The target is the phone that is not watching: naming a peer reaches it regardless, and the
  // watching phone gets nothing.
  host->displays().scheduleBroadcast(std::weak_ptr<Peer>(peerOf(*other)));
  runUntilIdle();
  EXPECT_EQ(screenDisplays(*other).size(), 1u);
  EXPECT_TRUE(screenDisplays(*watcher).empty());
}

TEST_F(DisplayTest, DiagnosticsReportTheDesktopSnapshot) {
  desktop.setAccessibilityTrusted(false);
  host->refreshDesktopFacts();
  host->eventLog().record("Screen started", std::chrono::nanoseconds::zero());
  advanceSeconds(42);
  const auto reply = host->diagnosticsMessage();
  EXPECT_EQ(reply["type"], "diagnostics");
  EXPECT_EQ(reply["appVersion"], "1.4.0");
  EXPECT_EQ(reply["build"], "140");
  EXPECT_EQ(reply["accessibility"], false);
  EXPECT_EQ(reply["screenRecording"], true);
  EXPECT_EQ(reply["displays"], 2);
  EXPECT_GE(reply["uptime"].get<int>(), 42);
  EXPECT_EQ(reply["events"].back()["m"], "Screen started");
}

TEST(HostDiagnostics, ClipsVersionsAndKeepsTheLastFortyEvents) {
  HostDiagnostics diagnostics;
  // 29 letters and a two-byte "é" make 31 bytes, of which the reply keeps the first 24.
  diagnostics.build = std::string(29, 'b') + "é";
  for (int i = 0; i < 45; ++i) diagnostics.events.push_back({i, "event " + std::to_string(i)});
  const auto reply = diagnostics.message();
  EXPECT_EQ(reply["appVersion"], "");
  EXPECT_EQ(reply["build"], std::string(24, 'b'));
  ASSERT_EQ(reply["events"].size(), 40u);
  // Of the events 0 to 44 the last 40 are 5 to 44, so the oldest one kept is "event 5".
  EXPECT_EQ(reply["events"][0], (nlohmann::json{{"t", 5}, {"m", "event 5"}}));
}

}  // namespace
}  // namespace tovrane::test
