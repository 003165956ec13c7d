// The volume rules on the fake output: which elements carry the volume, the balance between
// channels, the three ways of muting, and the saved levels with their stored form.
#include "control/system_audio_output.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/fake/fake_audio_outputs.h"
#include "platform/fake/memory_settings.h"

namespace tovrane {
namespace {

using Device = FakeAudioOutputs::Device;

class SystemAudioOutputTest : public ::testing::Test {
 protected:
  // Every device gets the same identifier, because saved levels are filed under it and the tests
  // look them up as "dev-1". The device is handed over by value, so later changes have to go
  // through outputs.device().
  void use(Device device) {
    device.identifier = "dev-1";
    outputs.setDevice(std::move(device));
  }
  // A failed EXPECT does not stop the test, so an error result is turned into a default state here
  // instead of letting std::get throw.
  VolumeState state(const VolumeResult& result) {
    EXPECT_TRUE(std::holds_alternative<VolumeState>(result));
    return std::holds_alternative<VolumeState>(result) ? std::get<VolumeState>(result)
                                                       : VolumeState{};
  }
  // Element 0 is the master, 1 and 2 are the channels. Levels run from 0 to 1, while setVolume and
  // the reported value use percent.
  double level(std::uint32_t element) { return outputs.device().elements[element].volume.value; }

  FakeAudioOutputs outputs;
  MemorySettings settings;
  // Uses the two members above, so it must stay declared after them.
  SystemAudioOutput audio{outputs, &settings};
};

TEST_F(SystemAudioOutputTest, AMasterVolumeCarriesTheLevelAlone) {
  use(FakeAudioOutputs::masterDevice(0.7));
  const auto after = state(audio.setVolume(30, 0));
  EXPECT_FLOAT_EQ(level(0), 0.30f);
  EXPECT_DOUBLE_EQ(level(1), 0.7);  // the channels are left alone
  EXPECT_EQ(after.value, 30);
  EXPECT_TRUE(after.supported);
  EXPECT_EQ(after.output, "Hangszórók");
}

TEST_F(SystemAudioOutputTest, ChannelVolumesKeepTheirBalance) {
  struct Case {
    std::string name;
    std::initializer_list<double> before;
    // Without a target, the step is added to the current level.
    std::optional<double> target;
    double step;
    double left, right;
    int value;
  };
  // The loudest channel counts as the level and the others keep their ratio to it: 80/40 to 50
  // scales both by 50/80, giving 50 and 25. Silent channels have no ratio, so each takes the
  // target. A step of 70 from 50 would reach 120 and stops at 100.
  const Case cases[] = {
      {"stereo 80/40 to 50", {0.8, 0.4}, 50, 0, 0.5, 0.25, 50},
      {"step +10 from 50/25", {0.5, 0.25}, std::nullopt, 10, 0.6, 0.3, 60},
      {"silent channels take the level", {0, 0}, 40, 0, 0.4, 0.4, 40},
      {"over 100 is clamped", {0.5, 0.5}, std::nullopt, 70, 1.0, 1.0, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    use(FakeAudioOutputs::channelDevice(c.before));
    const auto after = state(audio.setVolume(c.target, c.step));
    EXPECT_NEAR(level(1), c.left, 1e-6);
    EXPECT_NEAR(level(2), c.right, 1e-6);
    EXPECT_EQ(after.value, c.value);
  }
}

TEST_F(SystemAudioOutputTest, ReadsChangeNothing) {
  use(FakeAudioOutputs::channelDevice({0.8, 0.4}));
  // No target and a step of 0 make this a pure read; it reports 80, the louder channel.
  EXPECT_EQ(state(audio.setVolume(std::nullopt, 0)).value, 80);
  EXPECT_DOUBLE_EQ(level(1), 0.8);
  EXPECT_DOUBLE_EQ(level(2), 0.4);
}

TEST_F(SystemAudioOutputTest, ZeroLeavesTheMasterMuteAndAnyLevelAboveZeroLiftsIt) {
  use(FakeAudioOutputs::masterDevice(0.5));
  // Set directly on the device, as if it had been muted elsewhere.
  outputs.device().elements[0].mute.value = 1;
  EXPECT_TRUE(state(audio.setVolume(0, 0)).muted);
  EXPECT_EQ(outputs.device().elements[0].mute.value, 1);
  EXPECT_FALSE(state(audio.setVolume(1, 0)).muted);
  EXPECT_EQ(outputs.device().elements[0].mute.value, 0);
}

TEST_F(SystemAudioOutputTest, MuteTogglesTheMasterMute) {
  use(FakeAudioOutputs::masterDevice(0.5));
  EXPECT_TRUE(state(audio.toggleMute()).muted);
  EXPECT_EQ(outputs.device().elements[0].mute.value, 1);
  // A real mute control leaves the level alone, so there is nothing to save for later.
  EXPECT_DOUBLE_EQ(level(0), 0.5);
  EXPECT_FALSE(state(audio.toggleMute()).muted);
  EXPECT_TRUE(audio.mutedLevels().empty());
}

TEST_F(SystemAudioOutputTest, WithoutAnyMuteTheLevelsAreSavedZeroedAndRestored) {
  use(FakeAudioOutputs::channelDevice({0.8, 0.4}));
  EXPECT_TRUE(state(audio.toggleMute()).muted);
  EXPECT_DOUBLE_EQ(level(1), 0);
  EXPECT_DOUBLE_EQ(level(2), 0);
  // The saved levels must reach the settings, not just memory, or a restart would leave the output
  // at zero with nothing to restore.
  ASSERT_TRUE(settings.stringValue(SystemAudioOutput::kStoreKey));

  // A restart reads the saved levels back.
  SystemAudioOutput restarted(outputs, &settings);
  const auto after = state(restarted.toggleMute());
  EXPECT_FALSE(after.muted);
  EXPECT_NEAR(level(1), 0.8, 1e-6);
  EXPECT_NEAR(level(2), 0.4, 1e-6);
  EXPECT_TRUE(restarted.mutedLevels().empty());
  // Unmuting stores an empty object, so a later start finds no stale levels to restore.
  EXPECT_EQ(settings.stringValue(SystemAudioOutput::kStoreKey), "{}");
}

TEST_F(SystemAudioOutputTest, ALevelRaisedByTheUserMeanwhileMakesTheNextMuteMuteAgain) {
  use(FakeAudioOutputs::channelDevice({0.8, 0.4}));
  audio.toggleMute();
  outputs.device().elements[2].volume.value = 0.2;  // the user, on the computer
  EXPECT_FALSE(state(audio.currentState()).muted);
  // The muted state lasts only while the levels stay at zero. This toggle therefore mutes again
  // and saves the present levels, 0 and 0.2, in place of 0.8 and 0.4.
  EXPECT_TRUE(state(audio.toggleMute()).muted);
  EXPECT_DOUBLE_EQ(level(2), 0);
  EXPECT_FLOAT_EQ(audio.mutedLevels().at("dev-1").at(2), 0.2f);
  EXPECT_FLOAT_EQ(audio.mutedLevels().at("dev-1").at(1), 0.0f);
}

TEST_F(SystemAudioOutputTest, AZeroSetByTheUserIsNotMuted) {
  use(FakeAudioOutputs::channelDevice({0, 0}));
  // A level of zero is not enough to count as muted; no levels were saved here, so an unmute would
  // have nothing to bring back.
  EXPECT_FALSE(state(audio.currentState()).muted);
}

TEST_F(SystemAudioOutputTest, ChannelMutesAreUsedWhenEveryChannelHasOne) {
  auto device = FakeAudioOutputs::channelDevice({0.5, 0.5});
  device.elements[1].mute.exists = true;
  device.elements[2].mute.exists = true;
  use(device);
  EXPECT_TRUE(state(audio.toggleMute()).muted);
  EXPECT_EQ(outputs.device().elements[1].mute.value, 1);
  EXPECT_EQ(outputs.device().elements[2].mute.value, 1);
  EXPECT_DOUBLE_EQ(level(1), 0.5);
  EXPECT_TRUE(audio.mutedLevels().empty());
}

TEST_F(SystemAudioOutputTest, ErrorsOfMissingReadOnlyAndRefusingControls) {
  // A device without elements refuses changes but can still be read; the state then says it has no
  // level.
  use(Device{});
  EXPECT_EQ(std::get<AudioOutputError>(audio.setVolume(50, 0)), AudioOutputError::unsupported);
  EXPECT_EQ(std::get<AudioOutputError>(audio.toggleMute()), AudioOutputError::unsupported);
  const auto silent = state(audio.currentState());
  EXPECT_FALSE(silent.hasLevel);
  EXPECT_FALSE(silent.supported);

  auto refusing = FakeAudioOutputs::channelDevice({0.5, 0.5});
  refusing.elements[2].volume.fails = true;
  use(refusing);
  // Channel 1 is written before channel 2 refuses, and the error does not roll it back.
  EXPECT_EQ(std::get<AudioOutputError>(audio.setVolume(20, 0)), AudioOutputError::operation);
  EXPECT_FLOAT_EQ(level(1), 0.2f);  // what was set stays set

  outputs.setDevice(std::nullopt);
  EXPECT_EQ(std::get<AudioOutputError>(audio.currentState()), AudioOutputError::unavailable);
}

TEST_F(SystemAudioOutputTest, AHalfDoneZeroingKeepsTheSavedLevels) {
  auto device = FakeAudioOutputs::channelDevice({0.6, 0.3});
  device.elements[2].volume.fails = true;
  use(device);
  EXPECT_EQ(std::get<AudioOutputError>(audio.toggleMute()), AudioOutputError::operation);
  // The levels have to be saved before the first write: once channel 1 is zeroed, its 0.6 exists
  // nowhere else.
  EXPECT_FLOAT_EQ(audio.mutedLevels().at("dev-1").at(1), 0.6f);
}

TEST(MutedLevels, StoredTextOutsideTheLimitsIsIgnoredWhole) {
  std::string sixtyFive = "{";
  // Each of the 65 entries is valid by itself, so only their number can cause the refusal. The 130
  // pairs below work the same way for a single device.
  for (int i = 0; i < 65; ++i) sixtyFive += (i ? "," : "") + ("\"d" + std::to_string(i) + "\":[0,0.5]");
  sixtyFive += "}";
  std::string manyElements = "{\"d\":[";
  for (int i = 0; i < 130; ++i) manyElements += (i ? "," : "") + std::to_string(i) + ",0.5";
  manyElements += "]}";
  // A device maps to a flat array of alternating element and level. Levels must lie in 0 to 1 and
  // elements must be whole numbers that fit 32 bits; 4294967296 is 2^32, one too many. [1] lacks
  // its level.
  const std::pair<std::string, bool> cases[] = {
      {R"({"d":[1,0.5,2,0.25]})", true},
      {R"({})", true},
      {sixtyFive, false},
      {manyElements, false},
      {R"({"d":[1,1.5]})", false},
      {R"({"d":[1,-0.1]})", false},
      {R"({"d":[-1,0.5]})", false},
      {R"({"d":[4294967296,0.5]})", false},
      {R"({"d":[1.5,0.5]})", false},
      {R"({"d":[1]})", false},
      {R"({"d":{"1":0.5}})", false},
      {R"([1,0.5])", false},
      {"not json", false},
      {std::string(muted_levels::kMaxBytes + 1, ' '), false},
  };
  for (const auto& [text, accepted] : cases) {
    // Shortened so that the oversized inputs do not flood a failure message.
    SCOPED_TRACE(text.substr(0, 60));
    EXPECT_EQ(muted_levels::decode(text).has_value(), accepted);
  }
  // 0.5 and 0.25 are exact in binary, so the round trip can be compared for equality.
  const MutedLevels levels{{"d", {{1, 0.5f}, {2, 0.25f}}}};
  EXPECT_EQ(muted_levels::decode(muted_levels::encode(levels)), levels);
}

TEST(MutedLevels, AStoredValueOutsideTheLimitsLeavesNothingSaved) {
  FakeAudioOutputs outputs;
  MemorySettings settings;
  // The entry for "a" is valid, yet it is dropped together with the bad level of "b".
  settings.setValue(SystemAudioOutput::kStoreKey, R"({"a":[1,0.5],"b":[1,1.5]})");
  EXPECT_TRUE(SystemAudioOutput(outputs, &settings).mutedLevels().empty());
}

}  // namespace
}  // namespace tovrane
