// The real program plays the desktop's sound to a video watcher that switched it on. A 440 Hz
// tone played into the run's PulseAudio null sink ("spk", the default output) arrives as audio
// frames numbered from 1 with times from 0, whose AAC ffprobe and faad read at 440 Hz; sound off
// stops the frames at its reply and ends the recording, sound on starts numbers and times over,
// and sound starts each time it is switched on. A phone that stops reading misses the sound of
// that time instead of getting it late. Without a sound server the video goes on, silently.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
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

  // A tone that plays on while the test runs, as a desktop's media player plays it: it asks the
  // output for tens of milliseconds of buffer, so the output renders in small blocks.
  std::unique_ptr<SpawnedProcess> playSteadyTone() {
    writeToneFile((sounds_ / "steady.raw").string(), 60.0);
    return std::make_unique<SpawnedProcess>(std::vector<std::string>{
        "/usr/bin/pacat", "--playback", "--device=spk", "--format=float32le", "--rate=48000",
        "--channels=2", "--latency-msec=25", (sounds_ / "steady.raw").string()});
  }

  // The kernel's queues of the phone's connection, as `ss` reads them: the bytes the program's
  // socket holds that the phone's side has not taken (Send-Q), and the bytes the phone's socket
  // received that it has not read (Recv-Q). Nothing when either socket is not found.
  struct Queues {
    std::size_t unsentByProgram = 0;
    std::size_t unreadByPhone = 0;
  };
  static std::optional<Queues> queuesOf(const VideoWatcher& phone) {
    const auto column = [](const std::string& filter, int index) -> std::optional<std::size_t> {
      const auto listed = runProgram({"ss", "-Htn", "state", "established", filter}, 10s);
      std::istringstream line(listed.output);
      std::size_t values[2];
      if (!(line >> values[0] >> values[1])) return std::nullopt;
      return values[index];
    };
    const std::string port = std::to_string(phone.localPort());
    const auto unsent = column("( sport = :47475 and dport = :" + port + " )", 1);
    const auto unread = column("( dport = :47475 and sport = :" + port + " )", 0);
    if (!unsent || !unread) return std::nullopt;
    return Queues{*unsent, *unread};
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

TEST_F(ScreenSoundEndToEnd, SoundStartsEachTimeItIsSwitchedOn) {
  auto tone = playSteadyTone();
  auto phone = watcher({"h264"});
  ASSERT_TRUE(phone);
  for (int round = 0; round < 3; ++round) {
    const std::size_t before = phone->audioFrames().size();
    const auto on = switchSound(*phone, true);
    ASSERT_TRUE(on) << "round " << round;
    // The hang check; the time it takes is the bench's (bench/screen_sound.sh).
    ASSERT_TRUE(watchUntil(
        {phone.get()}, [&] { return phone->audioFrames().size() > before; }, 10s))
        << "no sound after sound on, round " << round;
    EXPECT_EQ(phone->audioFrames()[before].sequence, 1u) << "round " << round;
    ASSERT_TRUE(switchSound(*phone, false)) << "round " << round;
    readFor(*phone, 200ms);
  }
}

// The age of an audio frame when it arrived: its presentation time is counted from when the
// sound began, as the frames the phone read while it kept up show it.
std::chrono::nanoseconds ageOf(const ReceivedAudioFrame& frame, std::chrono::nanoseconds began) {
  return frame.arrival - std::chrono::milliseconds(frame.presentationMs) - began;
}

TEST_F(ScreenSoundEndToEnd, APhoneThatStopsReadingHearsLiveSoundWhenItReadsAgain) {
  auto animated = animation();
  auto tone = playSteadyTone();
  // What its own socket holds when it stops reading, a phone reads first when it reads again,
  // whatever the program does. A buffer of a few seconds of sound, not the whole stop's, shows
  // what the program kept for it.
  auto phone = VideoWatcher::start(device_, {"h264"}, 60, 32 * 1024);
  ASSERT_TRUE(phone);
  ASSERT_TRUE(switchSound(*phone, true));
  ASSERT_TRUE(watchUntil({phone.get()}, [&] { return phone->audioFrames().size() >= 20; }));
  readFor(*phone, 3s);
  const auto& frames = phone->audioFrames();
  // Reading normally, beside the video, the phone gets every packet.
  for (std::size_t i = 0; i < frames.size(); ++i) {
    ASSERT_EQ(frames[i].sequence, i + 1);
    ASSERT_EQ(frames[i].presentationMs, packetTime(i)) << "a packet was left out";
  }
  // The earliest arrival less presentation time: the frames that came with no delay.
  auto began = frames.front().arrival;
  for (const auto& frame : frames) {
    began = std::min(began, frame.arrival - std::chrono::milliseconds(frame.presentationMs));
  }
  // The phone stops reading for 10 s. The program's socket holds little for it.
  const std::size_t before = frames.size();
  std::size_t mostUnsent = 0;
  Queues last;
  const auto stalled = Clock::now();
  while (Clock::now() - stalled < 10s) {
    std::this_thread::sleep_for(250ms);
    const auto queues = queuesOf(*phone);
    ASSERT_TRUE(queues) << "the connection to the phone is gone";
    mostUnsent = std::max(mostUnsent, queues->unsentByProgram);
    last = *queues;
  }
  // The hang check. With a small buffer on loopback, TCP may leave the window shut until its
  // next probe of it, seconds later.
  const auto live = [&] {
    return std::any_of(frames.begin() + static_cast<std::ptrdiff_t>(before), frames.end(),
                       [&](const auto& frame) { return ageOf(frame, began) < 2s; });
  };
  ASSERT_TRUE(watchUntil({phone.get()}, live)) << "no live sound after reading again";
  readFor(*phone, 1s);
  RecordProperty("most_unsent_bytes", std::to_string(mostUnsent));
  EXPECT_LT(mostUnsent, 64u * 1024) << "the program piles up what the phone does not read";

  // Late frames come first: what the phone's socket held, and beyond that at most
  // about half a second of sound that the program kept (some 7 kB; the allowance is twice that).
  constexpr std::size_t kAudioFrameOverhead = 6 + 8 + 22;  // frame header, numbers, TLS record
  std::size_t late = before;
  std::size_t lateBytes = 0;
  while (late < frames.size() && ageOf(frames[late], began) >= 2s) {
    lateBytes += frames[late].accessUnit.size() + kAudioFrameOverhead;
    ++late;
  }
  RecordProperty("late_sound_ms", std::to_string(packetTime(late - before)));
  RecordProperty("late_bytes", std::to_string(lateBytes));
  RecordProperty("unread_by_phone_bytes", std::to_string(last.unreadByPhone));
  EXPECT_LE(lateBytes, last.unreadByPhone + 14'000)
      << "the program kept " << packetTime(late - before) << " ms of sound for the phone";
  for (std::size_t i = late; i < frames.size(); ++i) {
    EXPECT_LT(ageOf(frames[i], began), 2s) << "late sound, frame " << frames[i].sequence;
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
