// The volume commands through the host: replies, the activity lines of a mute, the widget id
// echo, and the 2 s push that leaves the sound server alone while no phone is signed in.
#include "host/commands/volume_commands.h"

#include <gtest/gtest.h>

#include "unit/host/gate_fixture.h"

namespace tovrane::test {
namespace {

using nlohmann::json;

constexpr const char* kVolumeWidgetID = "6F9619FF-8B86-D011-B42D-00C04FC964FF";

class VolumeCommandsTest : public GateFixture {
 protected:
  // Sends one message and returns the volume replies that came after it. Other traffic to the
  // phone is filtered out by volumeRepliesSince.
  std::vector<json> exchange(Phone& phone, const json& message) {
    const std::size_t mark = phone.connection->sentMessages().size();
    send(phone, message);
    return volumeRepliesSince(*phone.connection, mark);
  }
};

TEST_F(VolumeCommandsTest, EachCommandAnswersTheStateAfterIt) {
  // Two channels at different levels: the first reply reports 80, the louder of 0.8 and 0.4.
  audioOutputs.setDevice(FakeAudioOutputs::channelDevice({0.8, 0.4}));
  auto phone = authenticatedPhone();
  struct Case {
    json command;
    json state;
  };
  // The order matters, since the cases share one device and each starts from the level the last
  // one left: 80 is read, 50 is set, a step of 10 makes 60, a step of 0 keeps 60, and the mute
  // brings it to 0.
  const Case cases[] = {
      {{{"type", "volumeGet"}}, {{"value", 80}, {"muted", false}}},
      {{{"type", "volume"}, {"value", 50}}, {{"value", 50}, {"muted", false}}},
      {{{"type", "volumeStep"}, {"delta", 10}}, {{"value", 60}, {"muted", false}}},
      {{{"type", "volumeStep"}, {"delta", 0}}, {{"value", 60}, {"muted", false}}},
      {{{"type", "volumeMute"}}, {{"value", 0}, {"muted", true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command.dump());
    const auto replies = exchange(phone, c.command);
    // At least one rather than exactly one, because a mute adds an activity line after the state.
    // The state comes first, so index 0 is right for every case.
    ASSERT_GE(replies.size(), 1u);
    json expected = {
        {"type", "volumeState"}, {"supported", true}, {"output", "Hangszórók"}, {"message", ""}};
    expected.update(c.state);
    EXPECT_EQ(replies[0], expected);
  }
  // The mute really takes the channel's level down to 0 instead of just reporting it; the
  // tolerance allows for floating point.
  EXPECT_NEAR(audioOutputs.device().elements[2].volume.value, 0, 1e-6);
}

TEST_F(VolumeCommandsTest, MuteAndRestoreAreAnnouncedWithTheirNotices) {
  audioOutputs.setDevice(FakeAudioOutputs::masterDevice(0.5));
  auto phone = authenticatedPhone();
  const auto muted =
      exchange(phone, {{"type", "volumeMute"}, {"widgetRequestID", kVolumeWidgetID}});
  ASSERT_EQ(muted.size(), 2u);
  EXPECT_EQ(muted[0]["muted"], true);
  EXPECT_EQ(muted[1], (json{{"type", "activity"},
                            {"message", "Mac muted"},
                            {"messageCode", "audio.muted"},
                            {"messageArguments", json::array()},
                            {"widgetRequestID", kVolumeWidgetID}}));
  EXPECT_EQ(muted[0]["widgetRequestID"], kVolumeWidgetID);
  // "volumeMute" is a toggle: sent a second time it restores the sound. The id "x" is not echoed
  // in either message, while the well-formed id above was echoed in both.
  const auto restored = exchange(phone, {{"type", "volumeMute"}, {"widgetRequestID", "x"}});
  ASSERT_EQ(restored.size(), 2u);
  EXPECT_EQ(restored[1]["messageCode"], "audio.restored");
  EXPECT_FALSE(restored[0].contains("widgetRequestID"));
  EXPECT_FALSE(restored[1].contains("widgetRequestID"));
}

TEST_F(VolumeCommandsTest, FailuresAnswerTheStateWithTheErrorText) {
  // No device has been set on the fake, which is the state the first check needs.
  auto phone = authenticatedPhone();
  // No output at all.
  EXPECT_EQ(exchange(phone, {{"type", "volume"}, {"value", 10}}),
            (std::vector<json>{{{"type", "volumeState"},
                                {"supported", false},
                                {"message", "No audio output is available on the Mac."},
                                {"messageCode", "audio.unavailable"},
                                {"messageArguments", json::array()}}}));
  // An output whose volume belongs to the receiver: no level to read.
  audioOutputs.setDevice(FakeAudioOutputs::Device{});
  const auto unsupported = exchange(phone, {{"type", "volume"}, {"value", 10}});
  ASSERT_EQ(unsupported.size(), 1u);
  EXPECT_EQ(unsupported[0]["supported"], false);
  EXPECT_FALSE(unsupported[0].contains("value"));
  EXPECT_EQ(unsupported[0]["messageCode"], "audio.unsupported");
  // A channel that refuses: the state read afresh shows what took effect.
  auto refusing = FakeAudioOutputs::channelDevice({0.5, 0.5});
  // The request for 20 meets a channel that fails to change, and the reply carries 50, the level
  // still in force, next to the error code.
  refusing.elements[2].volume.fails = true;
  audioOutputs.setDevice(refusing);
  const auto refused = exchange(phone, {{"type", "volume"}, {"value", 20}});
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0]["messageCode"], "audio.failed");
  EXPECT_EQ(refused[0]["value"], 50);
}

TEST_F(VolumeCommandsTest, TheStateIsPushedEveryTwoSecondsOnlyWhilePhonesAreSignedIn) {
  audioOutputs.setDevice(FakeAudioOutputs::masterDevice(0.25));
  // Five push periods pass without the device being opened once.
  advanceSeconds(10);
  EXPECT_EQ(audioOutputs.openCount(), 0);

  auto phone = authenticatedPhone();
  // Connected but not signed in, so it must receive no volume state.
  auto stranger = connect("192.168.1.40");
  const std::size_t mark = phone.connection->sentMessages().size();
  const std::size_t strangerMark = stranger->sentMessages().size();
  // Two periods of 2 s, hence the two messages expected below.
  advanceSeconds(4);
  const auto pushed = volumeRepliesSince(*phone.connection, mark);
  ASSERT_EQ(pushed.size(), 2u);
  EXPECT_EQ(pushed[0]["type"], "volumeState");
  EXPECT_EQ(pushed[0]["value"], 25);
  EXPECT_TRUE(volumeRepliesSince(*stranger, strangerMark).empty());

  phone.connection->cancel();
  // Lets the host deal with the closed connection before the open count is taken, so that the ten
  // seconds below run with no phone signed in.
  runUntilIdle();
  const int opens = audioOutputs.openCount();
  advanceSeconds(10);
  EXPECT_EQ(audioOutputs.openCount(), opens);
}

// The audio queue held stands for a sound server that does not answer: the main queue's
// commands are still answered, the 2 s ticks queue one read rather than a backlog, and the
// volume's reply comes once the server answers.
TEST_F(VolumeCommandsTest, AHungSoundServerHoldsUpOnlyTheVolume) {
  audioOutputs.setDevice(FakeAudioOutputs::masterDevice(0.5));
  auto phone = authenticatedPhone();
  // Work put on the audio queue now waits until release(), while the main queue runs on.
  audioQueue.hold();
  const std::size_t mark = phone.connection->sentMessages().size();
  send(phone, {{"type", "volume"}, {"value", 30}});
  send(phone, {{"type", "systemInfo"}});
  // Five ticks go by, yet the queue holds just the volume command and one push. Without that limit
  // it would hold six entries, and the phone would get a burst of states at the release.
  advanceSeconds(10);
  const auto meanwhile = repliesSince(*phone.connection, mark);
  ASSERT_EQ(meanwhile.size(), 1u);
  EXPECT_EQ(meanwhile[0]["type"], "systemInfo");
  EXPECT_EQ(audioQueue.waiting(), 2u) << "the command and one push";

  const int opens = audioOutputs.openCount();
  audioQueue.release();
  runUntilIdle();
  std::vector<json> states;
  for (const auto& reply : volumeRepliesSince(*phone.connection, mark)) {
    if (reply["type"] == "volumeState") states.push_back(reply);
  }
  // One state answers the command and one is the waiting push. The push was queued later and reads
  // after the change, so both show 30, and each opened the device once, which makes the two opens
  // counted below.
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0]["value"], 30);
  EXPECT_EQ(states[1]["value"], 30);
  EXPECT_EQ(audioOutputs.openCount(), opens + 2);
}

}  // namespace
}  // namespace tovrane::test
