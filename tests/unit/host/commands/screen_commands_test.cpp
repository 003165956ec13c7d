/*
 * Drives the screen commands of a signed-in phone through the host and checks three things: the
 * messages that come back, the per-connection peer state, and whether the fake streamer runs. A
 * watcher is a phone that has sent "screenStart"; the streamer is shared by the watchers, while
 * the choice of JPEG or video, the frame rate and audio belong to the single peer. The failure
 * cases cover an error raised by the streamer itself and a start refused for lack of screen
 * capture access.
 */
#include <gtest/gtest.h>

#include <string>

#include "unit/host/gate_fixture.h"

namespace tovrane::test {
namespace {

using nlohmann::json;
using Types = std::vector<std::string>;

class ScreenCommandsTest : public GateFixture {
 protected:
  // Signs in a new phone and sends the given start message. The messages this causes stay in the
  // connection's list, so callers take their own mark afterwards.
  Phone watcher(const json& start) {
    auto phone = authenticatedPhone();
    send(phone, start);
    return phone;
  }
  // Returns the types, in order, of the messages this one command caused. An empty list means the
  // host stayed silent.
  Types typesAfter(Phone& phone, const json& message) {
    const std::size_t mark = phone.connection->sentMessages().size();
    send(phone, message);
    Types types;
    for (const auto& reply : repliesSince(*phone.connection, mark)) types.push_back(reply["type"]);
    return types;
  }
};

TEST_F(ScreenCommandsTest, StartChoosesJpegOrVideo) {
  // This phone offers h264 but sends no frame acknowledgements, and it ends up on JPEG. The second
  // phone acknowledges frames and offers hevc, and gets the video stream.
  const json jpegStart = {{"type", "screenStart"}, {"frameAck", false}, {"video", {"h264"}}};
  auto jpeg = watcher(jpegStart);
  auto jpegPeer = peerOf(*jpeg.connection);
  EXPECT_TRUE(jpegPeer->screenWatching);
  EXPECT_FALSE(jpegPeer->videoStream);

  auto video =
      watcher({{"type", "screenStart"}, {"frameAck", true}, {"video", {"hevc"}}, {"fps", 30}});
  auto videoPeer = peerOf(*video.connection);
  EXPECT_TRUE(videoPeer->videoStream);
  EXPECT_TRUE(videoPeer->supportsHEVC);
  EXPECT_EQ(videoPeer->maxFps, 30);
  // The first phone named no fps and gets 60, untouched by the 30 the second one asked for.
  EXPECT_EQ(jpegPeer->maxFps, 60);
  EXPECT_TRUE(streamer.state().running);

  // Audio and detail need a video watcher.
  EXPECT_EQ(typesAfter(jpeg, {{"type", "screenAudio"}, {"enabled", true}}), Types{});
  EXPECT_EQ(typesAfter(video, {{"type", "screenAudio"}, {"enabled", true}}),
            Types{"screenAudioState"});
  EXPECT_TRUE(videoPeer->audioEnabled);

  // Capture stops with the last watcher only.
  EXPECT_EQ(typesAfter(jpeg, {{"type", "screenStop"}}), Types{});
  EXPECT_TRUE(streamer.state().running);
  EXPECT_EQ(typesAfter(video, {{"type", "screenStop"}}), Types{});
  EXPECT_FALSE(streamer.state().running);
}

TEST_F(ScreenCommandsTest, CaptureFailureReachesEveryWatcherAsScreenError) {
  auto phone = watcher({{"type", "screenStart"}});
  // A second phone, signed in but not watching, shows that the error stays with the watchers.
  auto idle = authenticatedPhone("192.168.1.21");
  const std::size_t mark = phone.connection->sentMessages().size();
  const std::size_t idleMark = idle.connection->sentMessages().size();
  streamer.emitLocalizedError({.message = "Screen is unavailable",
                               .noticeCode = "screen.unavailable",
                               .noticeArguments = {}});
  runUntilIdle();
  const auto replies = repliesSince(*phone.connection, mark);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0]["type"], "screenError");
  EXPECT_EQ(replies[0]["messageCode"], "screen.unavailable");
  EXPECT_TRUE(repliesSince(*idle.connection, idleMark).empty());
}

TEST_F(ScreenCommandsTest, StartWithoutCaptureAccessAnswersScreenErrorAndPermissions) {
  desktop.setScreenCaptureAllowed(false);
  // Makes the host take in the changed permission before the phone signs in and asks for the
  // screen.
  host->refreshDesktopFacts();
  auto phone = authenticatedPhone();
  EXPECT_EQ(typesAfter(phone, {{"type", "screenStart"}}),
            (Types{"screenError", "hostPermissions"}));
  // The refused start must leave no trace: a peer still marked as watching would count as a
  // watcher, and the streamer has nothing to capture.
  EXPECT_FALSE(peerOf(*phone.connection)->screenWatching);
  EXPECT_FALSE(streamer.state().running);
  const auto last = phone.connection->sentMessages().back();
  EXPECT_EQ(last["screenRecording"], false);
}

}  // namespace
}  // namespace tovrane::test
