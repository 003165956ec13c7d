// The PulseAudio backend against a real server with a stereo null sink, checked with pactl.
// Each test starts a server of its own, so a restart can be tested and no other test's sound
// changes volume.
#include "platform/linux/pulse_audio_outputs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#include "control/system_audio_output.h"
#include "support/run_program.h"
#include "support/spawned_process.h"
#include "support/test_dirs.h"

namespace tovrane::test {
namespace {

using namespace std::chrono_literals;

// Runs the code under test and pactl against one PulseAudio server, reached through a socket in
// the test's own temporary folder. Tests change the sink on one side and read it back on the
// other, so neither side is checked only against itself. SetUp has to export the socket address
// before a test body connects, and startServer returns early only once the server answers and spk
// is its default sink.
class PulseAudioOutputsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = "unix:" + (dir_ / "native").string();
    // Overwriting matters: each test has a new fixture, so the previous test's value names another
    // folder's socket.
    setenv("PULSE_SERVER", server_.c_str(), 1);
    startServer();
  }
  void TearDown() override { pulse_.reset(); }

  void startServer() {
    // A server on the session bus claims its one lookup name there and exits when the run's
    // own server holds it; a bus address that leads nowhere keeps this one off the bus.
    pulse_ = std::make_unique<SpawnedProcess>(
        std::vector<std::string>{"/usr/bin/pulseaudio", "-n", "--daemonize=no",
                                 "--exit-idle-time=-1", "--use-pid-file=no", "-L",
                                 "module-native-protocol-unix socket=" +
                                     (dir_ / "native").string() + " auth-anonymous=1",
                                 "-L", "module-null-sink sink_name=spk rate=48000 channels=2"},
        std::map<std::string, std::string>{
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir_ / "no-bus").string()}});
    // The process exists before its socket accepts clients, so pactl is polled: up to 100 tries
    // with 100 ms pauses, about 10 s plus the time of the calls themselves.
    for (int tries = 0; tries < 100; ++tries) {
      if (pactl({"info"}).exitCode == 0) {
        ASSERT_EQ(pactl({"set-default-sink", "spk"}).exitCode, 0);
        return;
      }
      std::this_thread::sleep_for(100ms);
    }
    // A fatal failure leaves only this function. From SetUp it also keeps the test body from
    // running, but a test that calls startServer itself carries on.
    FAIL() << "pulseaudio did not start";
  }
  ProgramResult pactl(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "pactl");
    return runProgram(arguments, 5s, {{"PULSE_SERVER", server_}});
  }
  // The channels' percentages in pactl's order, separated by spaces, or an empty string if the
  // output has no percent sign.
  std::string sinkVolume() {
    const auto output = pactl({"get-sink-volume", "spk"}).output;
    // "Volume: front-left: 32768 /  50% / ..., front-right: 16384 /  25% / ..."
    std::string percents;
    // From each percent sign, start walks back over the digits before it: "32768 /  50%" stops at
    // the space and yields "50", so the raw value is not picked up.
    for (std::size_t at = output.find('%'); at != std::string::npos;
         at = output.find('%', at + 1)) {
      std::size_t start = at;
      while (start > 0 && output[start - 1] >= '0' && output[start - 1] <= '9') --start;
      if (!percents.empty()) percents += " ";
      percents += output.substr(start, at - start);
    }
    return percents;
  }

  TempDir dir_;
  std::string server_;
  std::unique_ptr<SpawnedProcess> pulse_;
};

TEST_F(PulseAudioOutputsTest, TheDefaultSinkWithItsMuteAndItsChannels) {
  PulseAudioOutputs outputs;
  const auto sink = outputs.openDefault();
  ASSERT_NE(sink, nullptr);
  EXPECT_EQ(sink->identifier(), "spk");
  EXPECT_FALSE(sink->name().empty());
  // Element 0 carries the mute but no volume; the stereo channels follow as 1 and 2, so 3 is out
  // of range.
  EXPECT_EQ(sink->elements(), (std::vector<std::uint32_t>{0, 1, 2}));
  EXPECT_TRUE(sink->has(0, AudioControl::mute));
  EXPECT_FALSE(sink->has(0, AudioControl::volume));
  EXPECT_TRUE(sink->has(2, AudioControl::volume));
  EXPECT_FALSE(sink->has(3, AudioControl::volume));
  EXPECT_EQ(sink->volume(1), 1.0f);
}

TEST_F(PulseAudioOutputsTest, AChangeOfDefaultSinkIsFollowedAtTheNextOpen) {
  PulseAudioOutputs outputs;
  ASSERT_NE(outputs.openDefault(), nullptr);
  ASSERT_EQ(pactl({"load-module", "module-null-sink", "sink_name=hdmi", "channels=1"}).exitCode, 0);
  ASSERT_EQ(pactl({"set-default-sink", "hdmi"}).exitCode, 0);
  // The same outputs object has already opened spk, so a remembered default would fail here. The
  // mono sink has just one channel element after 0.
  const auto sink = outputs.openDefault();
  ASSERT_NE(sink, nullptr);
  EXPECT_EQ(sink->identifier(), "hdmi");
  EXPECT_EQ(sink->elements(), (std::vector<std::uint32_t>{0, 1}));
}

TEST_F(PulseAudioOutputsTest, ALevelKeepsTheBalanceAndMuteUsesTheSinksMute) {
  ASSERT_EQ(pactl({"set-sink-volume", "spk", "80%", "40%"}).exitCode, 0);
  PulseAudioOutputs outputs;
  SystemAudioOutput audio(outputs, nullptr);
  auto state = std::get<VolumeState>(audio.setVolume(50, 0));
  EXPECT_EQ(state.value, 50);
  // The louder channel takes the level and the other keeps its ratio: 80 to 50 is a factor of
  // 0.625, which takes 40 to 25.
  EXPECT_EQ(sinkVolume(), "50 25");

  state = std::get<VolumeState>(audio.toggleMute());
  EXPECT_TRUE(state.muted);
  EXPECT_NE(pactl({"get-sink-mute", "spk"}).output.find("yes"), std::string::npos);
  EXPECT_EQ(sinkVolume(), "50 25");
  // The sink's own mute leaves the channel volumes alone, so there are no levels to remember for
  // unmuting.
  EXPECT_TRUE(audio.mutedLevels().empty());

  // A level above zero lifts the mute; the user's own change shows in the next read.
  state = std::get<VolumeState>(audio.setVolume(std::nullopt, 10));
  EXPECT_FALSE(state.muted);
  // The step of 10 raises the louder channel from 50 to 60, and the same factor of 1.2 takes 25 to
  // 30.
  EXPECT_EQ(sinkVolume(), "60 30");
  ASSERT_EQ(pactl({"set-sink-volume", "spk", "150%"}).exitCode, 0);
  // PulseAudio allows more than 100%, but the reported value stops at 100.
  EXPECT_EQ(std::get<VolumeState>(audio.currentState()).value, 100);
}

TEST_F(PulseAudioOutputsTest, NoServerMeansNoOutputUntilItComesBack) {
  PulseAudioOutputs outputs;
  ASSERT_NE(outputs.openDefault(), nullptr);
  pulse_.reset();
  EXPECT_EQ(outputs.openDefault(), nullptr);
  // The new server listens on the same socket path, so the existing outputs object can reach it
  // without a new address.
  startServer();
  const auto sink = outputs.openDefault();
  ASSERT_NE(sink, nullptr);
  EXPECT_TRUE(sink->setVolume(1, 0.5f));
  // Only channel 1 was set; channel 2 still has the new server's full volume.
  EXPECT_EQ(sinkVolume(), "50 100");
}

}  // namespace
}  // namespace tovrane::test
