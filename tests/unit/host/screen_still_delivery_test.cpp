/*
 * Checks how JPEG stills travel from the capture to the phones that watch without video. A still
 * is made when the capture emits a frame and is delivered later on the host queue, so a watcher or
 * the capture itself may have changed in between. Each phone has its own numbering and is ready
 * again when its send completes or, with frameAck, while fewer than two stills are unacknowledged.
 * The next frame is requested as soon as a watcher is ready.
 */
#include "host/screen_still_delivery.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "unit/host/video_watcher_fixture.h"

namespace tovrane::test {
namespace {

using nlohmann::json;

class ScreenStillDeliveryTest : public VideoWatcherFixture {
 protected:
  // With frameAck the phone promises to send screenAck, so the completion of a send alone no
  // longer makes room for more stills.
  Phone acknowledgingStillWatcher() {
    auto phone = authenticatedPhone();
    send(phone, {{"type", "screenStart"}, {"frameAck", true}});
    return phone;
  }
  // The capture makes a still from the next frame; the host queue runs what follows.
  void still(std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xD9}) {
    streamer.emitFrame(std::move(jpeg));
    runUntilIdle();
  }
  // The phone's messages arrive on the host queue after the capture made a still and before
  // the still reaches the host queue.
  void beforeTheStillArrives(Phone& phone, const std::vector<json>& messages) {
    streamer.emitFrame({0xFF, 0xD8, 0xFF, 0xD9});
    std::string lines;
    for (const auto& message : messages) {
      // The messages are joined line by line and delivered in one piece. Each command takes the
      // phone's next sequence number, as separately sent ones would.
      lines += command(message, phone.session, ++phone.sequence).dump() + "\n";
    }
    hostQueue.runSync([&] { phone.connection->deliver(lines); });
    runUntilIdle();
  }
  bool stillRequested() const { return streamer.state().frameRequested; }
  static std::vector<json> stillsOf(const Phone& phone) {
    std::vector<json> stills;
    for (const auto& message : phone.connection->sentMessages()) {
      if (message.value("type", "") == "screenFrame") stills.push_back(message);
    }
    return stills;
  }
  static std::vector<std::int64_t> sequencesOf(const Phone& phone) {
    std::vector<std::int64_t> sequences;
    for (const auto& message : stillsOf(phone)) {
      sequences.push_back(message["sequence"].get<std::int64_t>());
    }
    return sequences;
  }
};

TEST_F(ScreenStillDeliveryTest, AStillCarriesThePictureItsNumbersAndThePointer) {
  displays.setDisplays(
      {DisplayInfo{.id = 1, .name = {}, .bounds = {0, 0, 1000, 500}, .isMain = true}});
  host->refreshDesktopFacts();
  auto phone = stillWatcher();
  peerOf(*phone.connection)->lastAppliedCursorSequence = 7;
  streamer.setPointer(PointerLocation{250, 250});
  still({0x01, 0x02, 0x03});
  auto stills = stillsOf(phone);
  ASSERT_EQ(stills.size(), 1u);
  // The picture is sent as Base64: the bytes 01 02 03 become "AQID".
  EXPECT_EQ(stills[0]["jpeg"], "AQID");
  EXPECT_EQ(stills[0]["sequence"], 1);
  EXPECT_EQ(stills[0]["cursorSequence"], 7);
  // The pointer is given as a fraction of the display: 250 of 1000 across is 0.25, and 250 of 500
  // down is 0.5.
  EXPECT_DOUBLE_EQ(stills[0]["cursorX"].get<double>(), 0.25);
  EXPECT_DOUBLE_EQ(stills[0]["cursorY"].get<double>(), 0.5);
  EXPECT_EQ(stills[0]["displayWidth"], 1000);
  EXPECT_EQ(stills[0]["displayHeight"], 500);

  streamer.setPointer(std::nullopt);
  still();
  stills = stillsOf(phone);
  ASSERT_EQ(stills.size(), 2u);
  EXPECT_FALSE(stills[1].contains("cursorX")) << "no pointer: no cursor members";
  EXPECT_EQ(stills[1]["sequence"], 2);
}

TEST_F(ScreenStillDeliveryTest, WithoutAcknowledgementsTheNextStillIsAskedForWhenTheSendCompletes) {
  auto phone = stillWatcher();
  // Held sends already appear among the sent messages but have not completed, which separates
  // handing a still over from having room for the next.
  phone.connection->holdSends(true);
  still();
  EXPECT_EQ(sequencesOf(phone), (std::vector<std::int64_t>{1}));
  EXPECT_FALSE(stillRequested()) << "the still is still on its way";
  phone.connection->completeSends();
  runUntilIdle();
  EXPECT_TRUE(stillRequested());
  still();
  EXPECT_EQ(sequencesOf(phone), (std::vector<std::int64_t>{1, 2}));
}

TEST_F(ScreenStillDeliveryTest, APhoneThatStopsAcknowledgingGetsAtMostTwoStillsWhileOthersGoOn) {
  auto silent = acknowledgingStillWatcher();
  still();
  EXPECT_TRUE(stillRequested()) << "nothing was in flight: the next still at once";
  auto other = stillWatcher();
  // The silent phone takes only the first of these four and then has two unacknowledged. The other
  // phone gets all four, so a stalled watcher does not hold up the rest.
  for (int i = 0; i < 4; ++i) still();
  EXPECT_EQ(sequencesOf(silent), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(sequencesOf(other), (std::vector<std::int64_t>{1, 2, 3, 4}));

  // This single acknowledgement is enough for a third still; number 1 is never acknowledged on its
  // own.
  send(silent, {{"type", "screenAck"}, {"sequence", 2}});
  EXPECT_TRUE(stillRequested());
  still();
  EXPECT_EQ(sequencesOf(silent), (std::vector<std::int64_t>{1, 2, 3}));
}

TEST_F(ScreenStillDeliveryTest, AFailedSendCountsAsAcknowledgedAndAsksForTheNext) {
  auto phone = acknowledgingStillWatcher();
  phone.connection->failSends(true);
  // No screenAck is sent, so without counting failures as acknowledged the phone would stop after
  // two stills and never reach 3.
  for (int i = 0; i < 3; ++i) still();
  EXPECT_EQ(sequencesOf(phone), (std::vector<std::int64_t>{1, 2, 3}));
  const auto peer = peerOf(*phone.connection);
  ASSERT_NE(peer, nullptr);
  EXPECT_EQ(peer->lastAckedSequence, 3);
  EXPECT_TRUE(stillRequested());
  EXPECT_FALSE(phone.connection->cancelled());
}

TEST_F(ScreenStillDeliveryTest, ReadyWatchersShareOneStillWithTheirOwnNumbers) {
  auto first = stillWatcher();
  still();
  auto second = acknowledgingStillWatcher();
  auto video = videoWatcher();
  still({0x42});
  const auto a = stillsOf(first);
  const auto b = stillsOf(second);
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(b.size(), 1u);
  // The first phone already had a still, so the same picture is number 2 for it and number 1 for
  // the newcomer.
  EXPECT_EQ(a[1]["sequence"], 2);
  EXPECT_EQ(b[0]["sequence"], 1);
  EXPECT_EQ(a[1]["jpeg"], "Qg==");
  EXPECT_EQ(b[0]["jpeg"], "Qg==");
  EXPECT_TRUE(stillsOf(video).empty()) << "video watchers take no stills";
}

TEST_F(ScreenStillDeliveryTest, AStillOfAnEndedCaptureIsNotSent) {
  auto phone = stillWatcher();
  beforeTheStillArrives(phone, {{{"type", "screenStop"}}});
  EXPECT_TRUE(stillsOf(phone).empty());
  send(phone, {{"type", "screenStart"}});
  // The last watcher stops and starts again: a ready watcher, but of a new capture.
  beforeTheStillArrives(phone, {{{"type", "screenStop"}}, {{"type", "screenStart"}}});
  EXPECT_TRUE(stillsOf(phone).empty()) << "the still belongs to the stopped capture";

  // The capture restarts (another display) between the still and its delivery.
  streamer.emitFrame({0xFF, 0xD8, 0xFF, 0xD9});
  // The streamer is restarted directly, without a message from the phone, so the watcher stays
  // ready and only the change of capture can make the still stale.
  streamer.stop();
  streamer.start();
  runUntilIdle();
  EXPECT_TRUE(stillsOf(phone).empty());
  still();
  // The dropped stills used no numbers, so the first one delivered is number 1.
  EXPECT_EQ(sequencesOf(phone), (std::vector<std::int64_t>{1}));
}

TEST_F(ScreenStillDeliveryTest, AnExpiredSessionGetsNoStill) {
  auto phone = stillWatcher();
  // The clock passes the session's end by one second before the still is made. The host must send
  // nothing and must no longer keep a peer for this connection.
  advanceSeconds(RemoteHostOptions::kDefaultSessionLifetime + 1);
  still();
  EXPECT_TRUE(stillsOf(phone).empty());
  EXPECT_EQ(peerOf(*phone.connection), nullptr);
}

}  // namespace
}  // namespace tovrane::test
