/*
 * Drives the host's video pipeline from both ends and checks what comes out at the other. Phones
 * join with a "screenStart" message, encoder outputs pushed in with deliver() end up as binary
 * frames on each connection, and captured pictures emitted by the streamer end up as recorded
 * encoder calls. Codec, frame rate and gate are shared by the watchers, while frame numbers, send
 * times and round trips belong to one peer. Tests that count encoder calls clear the record just
 * before the step they measure, so that calls made while joining do not count.
 */
#include "host/screen_video_pipeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit/host/video_watcher_fixture.h"

namespace tovrane::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using Output = ScreenVideoEncoder::Output;

using ScreenVideoPipelineTest = VideoWatcherFixture;

TEST_F(ScreenVideoPipelineTest, CodecAndFrameRateTierFollowTheVideoWatchers) {
  struct Case {
    const char* name;
    std::vector<std::pair<json, int>> watchers;  // codecs and fps
    double refreshRate;
    ScreenVideoEncoder::Codec codec;
    int tier;
  };
  using enum ScreenVideoEncoder::Codec;
  // The tier follows from the fastest watcher, the display's refresh rate and the codec. A lone
  // watcher at 45 gets 30, but 45 together with 240 gets 120 on a 120 Hz display and 60 on a 60 Hz
  // one. HEVC stays at 30 whatever is asked for, and a single H.264-only phone moves all watchers
  // to H.264.
  const Case cases[] = {
      {"one H.264 watcher at 60", {{{"h264"}, 60}}, 60, h264, 60},
      {"one HEVC watcher: capped at 30", {{{"hevc"}, 60}}, 60, hevc, 30},
      {"HEVC and H.264-only watchers: H.264",
       {{{"h264", "hevc"}, 60}, {{"h264"}, 60}},
       60,
       h264,
       60},
      {"45 and 240 on 120 Hz: the fastest decides",
       {{{"h264"}, 45}, {{"h264"}, 240}},
       120,
       h264,
       120},
      {"45 and 240 on 60 Hz", {{{"h264"}, 45}, {{"h264"}, 240}}, 60, h264, 60},
      {"59.94 Hz counts as 60", {{{"h264"}, 240}}, 59.94, h264, 60},
      {"unknown refresh (0) counts as 60", {{{"h264"}, 240}}, 0, h264, 60},
      {"one watcher at 45", {{{"h264"}, 45}}, 60, h264, 30},
      {"HEVC at 240 on 120 Hz: still 30", {{{"hevc"}, 240}}, 120, hevc, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The display is in place before the phones join, so the tier is worked out with this case's
    // refresh rate.
    displays.setDisplays({DisplayInfo{.id = 1,
                                      .name = {},
                                      .bounds = {0, 0, 1920, 1080},
                                      .refreshRate = c.refreshRate,
                                      .isMain = true}});
    host->refreshDesktopFacts();
    std::vector<Phone> phones;
    for (const auto& [codecs, fps] : c.watchers) phones.push_back(videoWatcher(codecs, fps));
    EXPECT_EQ(videoEncoder.codec(), c.codec);
    EXPECT_EQ(video().streamFps(), c.tier);
    EXPECT_EQ(videoEncoder.frameRate(), c.tier);
    // Without the stops, this case's watchers would still take part in the codec and tier of the
    // next one.
    for (auto& phone : phones) send(phone, {{"type", "screenStop"}});
  }
}

TEST_F(ScreenVideoPipelineTest, TheLastH264WatcherLeavingSwitchesToHevc) {
  auto both = videoWatcher({"h264", "hevc"});
  // This phone cannot show HEVC, so the shared stream has to be H.264 even though the first phone
  // takes both.
  auto h264Only = videoWatcher({"h264"});
  EXPECT_EQ(videoEncoder.codec(), ScreenVideoEncoder::Codec::h264);
  videoEncoder.clearCalls();
  send(h264Only, {{"type", "screenStop"}});
  EXPECT_EQ(videoEncoder.codec(), ScreenVideoEncoder::Codec::hevc);
  EXPECT_GE(videoEncoder.count("invalidate"), 1u);
}

TEST_F(ScreenVideoPipelineTest, TheGateDropsCapturedFramesBeforeEncodingWhileAWatcherLags) {
  auto phone = videoWatcher();
  deliver(keyFrame());
  // The gate holds back captured pictures, not encoder outputs, so all four frames go out and stay
  // unacknowledged.
  for (int i = 0; i < 3; ++i) deliver(deltaFrame());
  EXPECT_EQ(video().gateBacklog(), 4);
  videoEncoder.clearCalls();
  streamer.emitVideoBuffer(capturedPicture(), 1s);
  EXPECT_EQ(videoEncoder.count("encode"), 0u) << "four in flight: the gate is closed";
  // An acknowledgement covers every frame up to its number: 2 settles frames 1 and 2, which leaves
  // 3 and 4 in flight.
  ack(phone, 2);
  EXPECT_EQ(video().gateBacklog(), 2);
  streamer.emitVideoBuffer(capturedPicture(), 2s);
  EXPECT_EQ(videoEncoder.count("encode"), 1u);
}

TEST_F(ScreenVideoPipelineTest, AStalledWatcherThatLeavesFreesTheOthersAtTheNextTick) {
  auto stalled = videoWatcher();
  auto other = videoWatcher();
  deliver(keyFrame());
  for (int i = 0; i < 3; ++i) deliver(deltaFrame());
  // The other phone now has nothing in flight, yet the backlog stays at 4 because the slowest
  // watcher decides it.
  ack(other, 4);
  EXPECT_EQ(video().gateBacklog(), 4);
  stalled.connection->cancel();
  runUntilIdle();
  // A whole second passes so that the periodic tick runs and works out backlog and limit without
  // the phone that left.
  advanceSeconds(1);
  EXPECT_EQ(video().gateBacklog(), 0);
  EXPECT_EQ(video().gateLimit(), 3) << "no round-trip sample: ceil(0) + 3";
}

TEST_F(ScreenVideoPipelineTest, AStillScreenIsReEncodedOnceAsAKeyFrame) {
  auto phone = videoWatcher();
  // Lets the activity around the join pass before the calls are cleared, so that the counts below
  // start from a known point.
  advanceSeconds(1);
  videoEncoder.clearCalls();
  streamer.emitVideoBuffer(capturedPicture(), 5s);
  EXPECT_EQ(videoEncoder.count("encode"), 1u);
  advanceSeconds(0.3);
  EXPECT_EQ(videoEncoder.count("encode"), 1u) << "not still for 0.4 s yet";
  // Now 0.5 s have passed since the picture, more than the 0.4 s after which the screen counts as
  // still.
  advanceSeconds(0.2);
  const auto calls = videoEncoder.calls();
  ASSERT_EQ(videoEncoder.count("encode"), 2u);
  EXPECT_NE(calls.back().find("key"), std::string::npos) << calls.back();
  advanceSeconds(2);
  EXPECT_EQ(videoEncoder.count("encode"), 2u) << "one re-encode per still period";
}

TEST_F(ScreenVideoPipelineTest, EachWatcherWaitsForAKeyFrameAndCountsItsOwnFrames) {
  auto first = videoWatcher();
  // Withheld because nobody has a key frame yet. It uses no number either: the key frame that
  // follows is number 1.
  deliver(deltaFrame());
  EXPECT_TRUE(framesOf(first).empty()) << "waiting for a key frame";
  deliver(keyFrame());
  deliver(deltaFrame());
  // Joins in mid-stream, so the next delta frame goes to the first phone only and the second
  // starts at the key frame after it.
  auto second = videoWatcher();
  deliver(deltaFrame());
  deliver(keyFrame());
  const auto a = framesOf(first);
  const auto b = framesOf(second);
  // The first phone got key, delta, delta and key; the second got just the last key. That same
  // picture is number 4 for one and number 1 for the other.
  ASSERT_EQ(a.size(), 4u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(a[0].sequence, 1u);
  EXPECT_TRUE(a[0].output.keyFrame);
  EXPECT_EQ(a[3].sequence, 4u);
  EXPECT_EQ(b[0].sequence, 1u);
  EXPECT_TRUE(b[0].output.keyFrame);
}

TEST_F(ScreenVideoPipelineTest, SendTimesKeepTheNewest128AndAcksSmoothTheRoundTrip) {
  auto phone = videoWatcher();
  deliver(keyFrame());
  // With the key frame this makes 129 frames. The send time of number 1 is dropped to keep 128, so
  // the oldest one left is number 2.
  for (int i = 0; i < 128; ++i) videoEncoder.emitOutput(deltaFrame());
  runUntilIdle();
  auto peer = peerOf(*phone.connection);
  ASSERT_EQ(peer->sentAt.size(), 128u);
  EXPECT_EQ(peer->sentAt.begin()->first, 2);

  peer->smoothedRTT = 100;
  // The acknowledged frame was sent 250 ms ago. The new sample weighs a fifth: 100 × 0.8 + 250 ×
  // 0.2 = 130.
  advanceSeconds(0.25);
  ack(phone, 129);
  EXPECT_DOUBLE_EQ(peer->smoothedRTT, 130);
  EXPECT_TRUE(peer->sentAt.empty());
}

TEST_F(ScreenVideoPipelineTest, ARefusedFrameAsksForAKeyFrameAndEveryWatcherWaitsForIt) {
  auto phone = videoWatcher();
  videoEncoder.clearCalls();
  Output noParameterSets = keyFrame();
  noParameterSets.sps.clear();  // a key frame without parameter sets cannot be written
  deliver(noParameterSets);
  EXPECT_TRUE(framesOf(phone).empty());
  EXPECT_EQ(videoEncoder.count("requestKeyFrame"), 1u);
  EXPECT_TRUE(peerOf(*phone.connection)->waitingForKeyFrame) << "no key frame reached it";
  EXPECT_EQ(peerOf(*phone.connection)->frameSequence, 0);
  // The phone is still waiting, so this frame is withheld. It causes no further key frame request,
  // as the total of 2 below shows.
  deliver(deltaFrame());
  EXPECT_TRUE(framesOf(phone).empty());

  // A phone that already had pictures misses one: the frames after it would not decode.
  deliver(keyFrame());
  Output empty = deltaFrame();
  // A frame without picture data is refused by the writer too, which puts the phone back to
  // waiting.
  empty.avcc.clear();
  deliver(empty);
  EXPECT_EQ(videoEncoder.count("requestKeyFrame"), 2u);
  deliver(deltaFrame());
  deliver(keyFrame());
  const auto frames = framesOf(phone);
  // Just the two good key frames arrived: the empty frame was refused and the delta frame after it
  // was withheld.
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_TRUE(frames[1].output.keyFrame);
  EXPECT_EQ(frames[1].sequence, 2u) << "a refused frame uses no number";
}

TEST_F(ScreenVideoPipelineTest, AFailedSendCancelsThatPhoneOnly) {
  auto failing = videoWatcher();
  auto other = videoWatcher();
  // Set before the delivery, so the key frame is the send that fails. The other phone must still
  // get the same frame.
  failing.connection->failSends(true);
  deliver(keyFrame());
  EXPECT_TRUE(failing.connection->cancelled());
  EXPECT_FALSE(other.connection->cancelled());
  EXPECT_EQ(framesOf(other).size(), 1u);
}

TEST_F(ScreenVideoPipelineTest, AnExpiredSessionGetsNoFrame) {
  auto phone = videoWatcher();
  advanceSeconds(RemoteHostOptions::kDefaultSessionLifetime + 1);
  deliver(keyFrame());
  EXPECT_TRUE(framesOf(phone).empty());
  // The peer is gone altogether, not merely skipped for this frame.
  EXPECT_EQ(peerOf(*phone.connection), nullptr);
}

TEST_F(ScreenVideoPipelineTest, TheCursorTravelsRelativeToTheCapturedDisplay) {
  displays.setDisplays(
      {DisplayInfo{.id = 1, .name = {}, .bounds = {0, 0, 1000, 500}, .isMain = true}});
  host->refreshDesktopFacts();
  auto phone = videoWatcher();
  // The position is divided by the display's size: -100 / 1000 = -0.1 and 250 / 500 = 0.5. A
  // pointer left of the display keeps its negative value instead of being clamped to the edge.
  streamer.setPointer(PointerLocation{-100, 250});
  deliver(keyFrame());
  const auto frames = framesOf(phone);
  ASSERT_EQ(frames.size(), 1u);
  const auto cursor = json::parse(frames[0].cursor);
  EXPECT_DOUBLE_EQ(cursor["cursorX"].get<double>(), -0.1);
  EXPECT_DOUBLE_EQ(cursor["cursorY"].get<double>(), 0.5);
  EXPECT_EQ(cursor["displayWidth"], 1000);
  streamer.setPointer(std::nullopt);
  // The frame is still sent when the pointer has no position; just its cursor part is empty.
  deliver(deltaFrame());
  EXPECT_TRUE(framesOf(phone).back().cursor.empty()) << "no position: no cursor bytes";
}

}  // namespace
}  // namespace tovrane::test
