// The desktop's sound from the run's PulseAudio (scripts/test starts it with the null sink "spk"
// as default output): a 440 Hz tone played into it comes through our monitor recording and
// our AAC encoder, and decoders that are not ours hear it at the same pitch.
#include "platform/linux/pulse_audio_monitor_source.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "stream/aac_screen_audio_encoder.h"
#include "support/aac_file_check.h"
#include "support/run_program.h"
#include "support/test_dirs.h"
#include "support/tone_frequency.h"

namespace tovrane::test {
namespace {

using namespace std::chrono_literals;

class PulseAudioMonitorSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("PULSE_SERVER") == nullptr) {
      FAIL() << "PULSE_SERVER is not set: scripts/test-services start_pulseaudio starts the server";
    }
    writeToneFile((dir_ / "tone.raw").string(), 2.0);
  }

  // Plays the tone file into the null sink and waits for its end.
  void playTone() {
    const auto played = runProgram({"pacat", "--playback", "--device=spk", "--format=float32le",
                                    "--rate=48000", "--channels=2", (dir_ / "tone.raw").string()},
                                   20s);
    ASSERT_EQ(played.exitCode, 0) << played.output;
  }

  TempDir dir_;
  PulseAudioMonitorSource source_;
};

TEST_F(PulseAudioMonitorSourceTest, RecordsTheDefaultOutputAndEncodesItAsAacThatOthersDecode) {
  std::mutex lock;
  std::vector<float> recorded;
  AacScreenAudioEncoder encoder;
  std::vector<std::vector<std::uint8_t>> packets;
  encoder.setOnPacket(
      [&](const ScreenAudioEncoder::Packet& packet) { packets.push_back(packet.data); });
  std::string error;
  ASSERT_TRUE(source_.start(
      [&](const AudioSamples& samples) {
        std::lock_guard guard(lock);
        EXPECT_EQ(samples.sampleRate, 48'000);
        EXPECT_EQ(samples.channelCount, 2);
        recorded.insert(recorded.end(), samples.samples.begin(), samples.samples.end());
        encoder.encode(samples);
      },
      error))
      << error;
  playTone();
  source_.stop();

  std::lock_guard guard(lock);
  const auto heard = loudPart(channelOf(recorded, 2, 0), 0.1);
  ASSERT_GT(heard.size(), 48'000u) << "the monitor recorded no tone";
  EXPECT_NEAR(toneFrequency(heard, 48'000), 440, 4.4);

  ASSERT_FALSE(packets.empty());
  expectAacTone(dir_ / "sound.aac", packets);
}

TEST_F(PulseAudioMonitorSourceTest, WithoutASoundServerTheStartFailsAtOnce) {
  ScopedEnv server("PULSE_SERVER", "unix:" + (dir_ / "nobody-listens").string());
  std::string error;
  EXPECT_FALSE(source_.start([](const AudioSamples&) {}, error));
  EXPECT_FALSE(error.empty());
  // A failed start leaves nothing to stop, and a second stop is harmless.
  source_.stop();
  source_.stop();
}

}  // namespace
}  // namespace tovrane::test
