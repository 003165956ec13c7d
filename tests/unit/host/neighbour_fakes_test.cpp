/*
 * Checks the fakes that stand in for the host's neighbouring services, since other tests can only
 * rely on them if they behave predictably. The streamer, encoder and panel model are driven
 * through short call sequences, and their return values, state or recorded call texts are
 * compared. The port mapper and responder factory write into one shared log, which is what makes
 * the order of calls across services testable. Every test builds its own fakes, so no state passes
 * from one to the next.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/neighbours/fake_p2p_responder.h"
#include "support/neighbours/fake_panel_model.h"
#include "support/neighbours/fake_port_mapper.h"
#include "support/neighbours/fake_screen_streamer.h"
#include "support/neighbours/fake_screen_video_encoder.h"

namespace tovrane::test {
namespace {

using ::testing::ElementsAre;
using DisplayID = ScreenStreamer::DisplayID;

constexpr DisplayID kMain = 1;

struct SelectionCase {
  const char* name;
  // Empty means no call is made beforehand, so the streamer keeps the preference it was built
  // with.
  std::optional<DisplayID> earlierChoice;  // selected before the call under test
  bool running;
  std::optional<DisplayID> choice;
  // The first flag says the preference differs from the one before, the second that this happened
  // while running. Choosing 2 over no preference gives {true, false} when stopped and {true, true}
  // when running.
  ScreenStreamer::DisplaySelection expected;
  // Equals the choice, or kMain when the choice is empty.
  DisplayID expectedCaptured;
};

class FakeScreenStreamerSelection : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(FakeScreenStreamerSelection, FollowsTheStreamerContract) {
  const SelectionCase& c = GetParam();
  FakeScreenStreamer streamer(kMain);
  // The earlier choice is made while still stopped, before start(), and its result is ignored;
  // only the later call is judged.
  if (c.earlierChoice) streamer.selectDisplay(c.earlierChoice);
  if (c.running) streamer.start();

  EXPECT_EQ(streamer.selectDisplay(c.choice), c.expected);
  EXPECT_EQ(streamer.state().capturedDisplayID, c.expectedCaptured);
  EXPECT_EQ(streamer.state().preferredDisplayID, c.choice);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FakeScreenStreamerSelection,
    ::testing::Values(
        SelectionCase{
            "NoneAtStartChangesNothing", std::nullopt, true, std::nullopt, {false, false}, kMain},
        SelectionCase{"OtherDisplayWhileStopped", std::nullopt, false, 2, {true, false}, 2},
        SelectionCase{"OtherDisplayWhileRunning", std::nullopt, true, 2, {true, true}, 2},
        // The captured id stays, but the phone's preference is new.
        SelectionCase{
            "MainDisplayByIdWhileRunning", std::nullopt, true, kMain, {true, true}, kMain},
        SelectionCase{"SameChoiceAgain", 2, true, 2, {false, false}, 2},
        SelectionCase{"NoneReturnsToMain", 2, true, std::nullopt, {true, true}, kMain}),
    [](const auto& info) { return std::string(info.param.name); });

// The generation goes to 1 on the first start and stays there on the second. Both stops count,
// even the one on a stopped streamer, so it ends at 3.
TEST(FakeScreenStreamer, StartIsIdempotentWhileStopAlwaysAdvancesTheGeneration) {
  FakeScreenStreamer streamer;
  EXPECT_FALSE(streamer.requestFrame()) << "no still while stopped";

  streamer.start();
  streamer.start();
  // A copy of the state, so the stops below do not alter what is checked here.
  ScreenStreamer::State started = streamer.state();
  EXPECT_TRUE(started.running);
  // No requestFrame() has succeeded so far: start() by itself leaves a frame requested.
  EXPECT_TRUE(started.frameRequested);
  EXPECT_EQ(started.generation, 1);

  streamer.stop();
  streamer.stop();
  ScreenStreamer::State stopped = streamer.state();
  EXPECT_FALSE(stopped.running);
  EXPECT_FALSE(stopped.frameRequested);
  EXPECT_EQ(stopped.generation, 3);
  EXPECT_FALSE(streamer.requestFrame());
  // The refused request must also leave no trace in the state.
  EXPECT_FALSE(streamer.state().frameRequested);
}

// A key frame is due at the start, after requestKeyFrame() and after invalidate(), and one encode
// uses it up. So the frames at 0, 33 and 50 ms are key frames, while the one at 16 ms is a delta.
TEST(FakeScreenVideoEncoder, EncodeConsumesTheKeyFrameRequest) {
  FakeScreenVideoEncoder encoder;
  const PixelBuffer frame{.width = 640, .height = 480, .pixels = nullptr};

  encoder.encode(frame, std::chrono::milliseconds(0));
  encoder.encode(frame, std::chrono::milliseconds(16));
  encoder.requestKeyFrame();
  encoder.encode(frame, std::chrono::milliseconds(33));
  encoder.invalidate();
  encoder.encode(frame, std::chrono::milliseconds(50));

  EXPECT_THAT(encoder.calls(), ElementsAre("encode(640x480, 0, key)", "encode(640x480, 16, delta)",
                                           "requestKeyFrame()", "encode(640x480, 33, key)",
                                           "invalidate()", "encode(640x480, 50, key)"));
}

// A new encoder already uses h264, so asking for h264 reports no change. The switch to hevc is
// reported once and its repeat is not.
TEST(FakeScreenVideoEncoder, ReplaceCodecReportsOnlyRealChanges) {
  FakeScreenVideoEncoder encoder;
  EXPECT_FALSE(encoder.replaceCodec(ScreenVideoEncoder::Codec::h264));
  EXPECT_TRUE(encoder.replaceCodec(ScreenVideoEncoder::Codec::hevc));
  EXPECT_FALSE(encoder.replaceCodec(ScreenVideoEncoder::Codec::hevc));
  EXPECT_EQ(encoder.codec(), ScreenVideoEncoder::Codec::hevc);
}

TEST(NeighbourFakes, ShareOneOrderedLogAcrossServices) {
  auto log = std::make_shared<CallLog>();
  FakePortMapper portMapper;
  FakeP2PResponderFactory responders;
  portMapper.shareLog(log);
  responders.shareLog(log);
  // The factory and the responders it creates get the log through separate calls: one for the
  // create entry, the other for update and stop.
  responders.shareLogWithResponders(log);

  std::shared_ptr<P2PResponder> responder = responders.factory()(
      {.relayBaseURL = "https://relay.test", .iceServers = {"stun:a:3478", "stun:b:19302"}});
  responder->update({"h1", "h2"});
  responder->stop();
  responder.reset();  // the host drops it; the factory still holds it for inspection
  portMapper.unmap(47475);

  EXPECT_THAT(log->entries(),
              ElementsAre("p2pFactory.create(https://relay.test, [stun:a:3478, stun:b:19302])",
                          "p2pResponder.update([h1, h2])", "p2pResponder.stop()",
                          "portMapper.unmap(47475)"));
  // Stops the test here if nothing was created, because latest() is dereferenced next.
  ASSERT_EQ(responders.created().size(), 1u);
  EXPECT_EQ(responders.latest()->count("stop"), 1u);
  EXPECT_THAT(responders.latest()->tokenHashes(), ElementsAre("h1", "h2"));
}

// Setting a value the model already holds does not call back. Settings start out hidden, so the
// first call is silent, the second counts 1, its repeat is silent and the last makes 2.
TEST(FakePanelModel, ReportsOnlyRealChanges) {
  FakePanelModel model;
  int changes = 0;
  model.setOnChange([&] { ++changes; });

  model.setShowSettings(false);
  model.setSearchRequested(true);
  model.setSearchRequested(true);
  model.setShowSettings(true);

  EXPECT_EQ(changes, 2);
  EXPECT_TRUE(model.showSettings());
  EXPECT_TRUE(model.searchRequested());
}

}  // namespace
}  // namespace tovrane::test
