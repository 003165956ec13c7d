// The real program plays the desktop's sound to a video watcher that switched it on. A 440 Hz
// tone played into the run's PulseAudio null sink ("spk", the default output) arrives as audio
// frames numbered from 1 with times from 0, whose AAC ffprobe and faad read at 440 Hz; sound off
// stops the frames at its reply and ends the recording, sound on starts numbers and times over.
// Without a sound server the video goes on, silently.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "screen_video_end_to_end.h"
#include "support/aac_file_check.h"
#include "support/run_program.h"
#include "support/tone_frequency.h"

namespace tovrane::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kSoundRate = 48'000;

class ScreenSoundEndToEnd : public ScreenVideoEndToEnd {
 protected:
  void SetUp() override {
    if (std::getenv("PULSE_SERVER") == nullptr) {
      FAIL() << "PULSE_SERVER is not set: scripts/test-services start_pulseaudio starts the server";
    }
    writeToneFile((sounds_ / "tone.raw").string(), 2.0);
    ScreenVideoEndToEnd::SetUp();
  }

  // Sends "screenAudio" and reads until its reply; the reply's place among the phone's JSON
  // messages, or nothing when it did not come.
  static std::optional<std::size_t> switchSound(VideoWatcher& phone, bool enabled) {
    if (!phone.send({{"type", "screenAudio"}, {"enabled", enabled}})) return std::nullopt;
    std::optional<std::size_t> reply;
    const auto replied = [&] {
      const auto& messages = phone.messages();
      for (std::size_t i = 0; i < messages.size() && !reply; ++i) {
        if (messages[i].value("type", "") == "screenAudioState" &&
            messages[i].value("enabled", !enabled) == enabled) {
          reply = i;
        }
      }
      return reply.has_value();
    };
    // One message at a time, so that nothing after the reply is read before it is found.
    const auto end = Clock::now() + 10s;
    while (!replied() && Clock::now() < end) phone.poll(20ms);
    return reply;
  }

  static void readFor(VideoWatcher& phone, std::chrono::milliseconds duration) {
    const auto end = Clock::now() + duration;
    watchUntil({&phone}, [&] { return Clock::now() >= end; });
  }

  // The program's recordings on the sound server (other tests may record from it too).
  std::size_t recordings() const {
    const auto listed = runProgram({"pactl", "list", "source-outputs"}, 10s);
    EXPECT_EQ(listed.exitCode, 0) << listed.output;
    const std::string owner = "application.process.id = \"" + std::to_string(app_->pid()) + "\"";
    std::size_t count = 0;
    for (auto at = listed.output.find(owner); at != std::string::npos;
         at = listed.output.find(owner, at + 1)) {
      ++count;
    }
    return count;
  }

  bool recordingsBecome(std::size_t count) const {
    const auto end = Clock::now() + 10s;
    while (recordings() != count) {
      if (Clock::now() >= end) return false;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }

  // Plays the 2 s tone into the null sink while the phone reads, and reads on for half a second
  // after the player has drained it.
  void playTone(VideoWatcher& phone) {
    std::atomic<bool> played{false};
    ProgramResult result;
    std::thread player([&] {
      result = runProgram({"pacat", "--playback", "--device=spk", "--format=float32le",
                           "--rate=48000", "--channels=2", (sounds_ / "tone.raw").string()},
                          30s);
      played = true;
    });
    watchUntil(
        {&phone}, [&] { return played.load(); }, 40s);
    player.join();
    EXPECT_EQ(result.exitCode, 0) << result.output;
    readFor(phone, 500ms);
  }

  TempDir sounds_;
};

std::uint32_t packetTime(std::size_t index) {
  return static_cast<std::uint32_t>(index * 1'024 * 1'000 / kSoundRate);
}

TEST_F(ScreenSoundEndToEnd, AToneReachesAListeningPhoneAndSoundOffStopsIt) {
  auto phone = watcher({"h264"});
  ASSERT_TRUE(phone);
  const auto on = switchSound(*phone, true);
  ASSERT_TRUE(on) << "no \"screenAudioState\" for sound on";
  EXPECT_TRUE(recordingsBecome(1)) << "the program records the default output";
  // An idle null sink renders ahead in blocks of up to 2 s: the first sound can take that long.
  ASSERT_TRUE(watchUntil({phone.get()}, [&] { return phone->audioFrames().size() >= 5; }))
      << "no sound arrives";
  playTone(*phone);

  const auto& frames = phone->audioFrames();
  std::vector<std::vector<std::uint8_t>> accessUnits;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].sequence, i + 1);
    EXPECT_EQ(frames[i].presentationMs, packetTime(i)) << "packet " << i;
    EXPECT_GT(frames[i].messagesBefore, *on) << "audio before the reply to sound on";
    accessUnits.push_back(frames[i].accessUnit);
  }
  expectAacTone(sounds_ / "heard.aac", accessUnits);

  // The null sink's monitor gives silence between tones, so frames would go on if not stopped.
  const auto off = switchSound(*phone, false);
  ASSERT_TRUE(off) << "no \"screenAudioState\" for sound off";
  readFor(*phone, 1s);
  const auto heardAfterOff = std::count_if(
      frames.begin(), frames.end(), [&](const auto& frame) { return frame.messagesBefore > *off; });
  EXPECT_EQ(heardAfterOff, 0) << "audio frames after the reply to sound off";
  EXPECT_TRUE(recordingsBecome(0)) << "nobody listens: the recording ends";

  const std::size_t before = frames.size();
  const auto again = switchSound(*phone, true);
  ASSERT_TRUE(again);
  ASSERT_TRUE(watchUntil({phone.get()}, [&] { return phone->audioFrames().size() >= before + 3; }));
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(phone->audioFrames()[before + i].sequence, i + 1) << "numbers start over";
    EXPECT_EQ(phone->audioFrames()[before + i].presentationMs, packetTime(i))
        << "the encoder started over when nobody listened";
  }
}

TEST_F(ScreenSoundEndToEnd, WithoutASoundServerTheVideoGoesOnSilently) {
  ASSERT_TRUE(app_->stop());
  app_ = std::make_unique<RunningApp>(
      home_.path(), std::map<std::string, std::string>{
                        {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
                        {"PULSE_SERVER", "unix:" + (sounds_ / "nobody-listens").string()}});
  ASSERT_TRUE(app_->waitUntilListening());
  auto animated = animation();
  auto phone = watcher({"h264"});
  ASSERT_TRUE(phone);
  ASSERT_TRUE(switchSound(*phone, true)) << "sound on is answered even without a server";
  const std::size_t before = phone->frames().size();
  EXPECT_TRUE(watchUntil({phone.get()}, [&] { return phone->frames().size() >= before + 10; }))
      << "the video goes on";
  EXPECT_TRUE(phone->audioFrames().empty());
  for (const auto& message : phone->messages()) {
    EXPECT_NE(message.value("type", ""), "screenError") << message.dump();
  }
}

}  // namespace
}  // namespace tovrane::test
