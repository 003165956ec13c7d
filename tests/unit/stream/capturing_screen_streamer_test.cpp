/*
 * Drives a CapturingScreenStreamer through starts, stops, setting changes and failures against
 * fake screen and sound sources. Its calls change the state at once, while work on the sources
 * waits on a manual queue until run() drains it, and the tests use that gap to interleave calls. A
 * generation number advances with a start, a stop or an end of the active capture, and frames or
 * ends from an earlier capture are ignored. The fixture collects errors and video times, and the
 * screen fake keeps its captures, so a stopped one can still send.
 */
#include "stream/capturing_screen_streamer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/manual_queue.h"
#include "platform/fake/fake_screen_capture_source.h"
#include "platform/fake/fake_system_audio_source.h"

namespace tovrane {
namespace {

using Streamer = CapturingScreenStreamer;

DisplayInfo display(std::uint32_t id, double x, double width, double height, bool main = false) {
  return DisplayInfo{.id = id, .name = {}, .bounds = {x, 0, width, height}, .isMain = main};
}

I420Picture tinyPicture() {
  // I420 at 2 × 2 takes 4 luma bytes and 1 byte for each of the two chroma planes, hence 6.
  return I420Picture{
      .width = 2, .height = 2, .pixels = std::make_shared<std::vector<std::uint8_t>>(6)};
}

// A small grab of one grey, in the X server's layout.
struct GreyGrab {
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(8 * 4 * 4, 0x80);
  // The image only points into `pixels`, so the grab has to outlive each use of it. A row is 8
  // pixels of 4 bytes, 32 in all, without padding.
  BgrxImage image() const { return {pixels.data(), 8, 4, 8 * 4}; }
};

class CapturingScreenStreamerTest : public ::testing::Test {
 protected:
  CapturingScreenStreamerTest() {
    source_.displays = {display(1, 0, 1920, 1080, true), display(2, 1920, 1280, 1024)};
    streamer_.setOnLocalizedError([this](const ScreenStreamer::LocalizedError& error) {
      // Called with the state lock held, which is recursive.
      errors_.push_back(error);
      // Reading the state inside the callback shows which generation was current at the time of
      // the report, which a check after run() could not tell.
      generationsAtError_.push_back(streamer_.state().generation);
    });
    streamer_.setOnVideoBuffer([this](const PixelBuffer&, std::chrono::nanoseconds time) {
      frames_.push_back(time.count());
    });
  }
  // Queued tasks may still use the streamer and the fakes. Draining them in the destructor's body
  // runs them before the members are destroyed.
  ~CapturingScreenStreamerTest() override { time_.runUntilIdle(); }

  void run() { time_.runUntilIdle(); }

  // The order of these members matters: the streamer is built on the queue and the sources, so
  // they come before it and are destroyed after it. The queue in turn needs the time.
  VirtualTime time_;
  ManualQueue control_{time_};
  FakeScreenCaptureSource source_;
  FakeSystemAudioSource sound_;
  Streamer streamer_{source_, control_, 1, &sound_};
  std::vector<ScreenStreamer::LocalizedError> errors_;
  std::vector<std::int64_t> generationsAtError_;
  std::vector<std::int64_t> frames_;
};

TEST_F(CapturingScreenStreamerTest,
       StartCapturesTheChosenDisplayAndStartWhileRunningChangesNothing) {
  streamer_.start();
  run();
  ASSERT_EQ(source_.captures.size(), 1u);
  const auto capture = source_.lastCapture();
  EXPECT_TRUE(capture->started);
  EXPECT_EQ(capture->display, 1u);
  EXPECT_EQ(capture->settings.front(), (CaptureSettings{1920, 1080, 60}));
  auto state = streamer_.state();
  EXPECT_TRUE(state.running);
  EXPECT_EQ(state.generation, 1);
  EXPECT_TRUE(state.frameRequested);

  // The first flag asks for video, the second for stills. The second start() below must leave the
  // running capture and its generation as they are.
  streamer_.setWantedOutputs(false, true);
  streamer_.start();  // a no-op, even for the still request
  run();
  EXPECT_EQ(source_.captures.size(), 1u);
  EXPECT_EQ(streamer_.state().generation, 1);
}

TEST_F(CapturingScreenStreamerTest, DisplayChoiceFallsBackToMainThenFirst) {
  struct Case {
    const char* name;
    std::optional<std::uint32_t> preferred;
    std::vector<DisplayInfo> displays;
    std::uint32_t captured;
  };
  const Case cases[] = {
      {"preferred present", 2, {display(1, 0, 800, 600, true), display(2, 800, 800, 600)}, 2},
      {"preferred unplugged: main",
       7,
       {display(3, 0, 800, 600), display(1, 800, 800, 600, true)},
       1},
      {"no main: first", 7, {display(5, 0, 800, 600), display(6, 800, 800, 600)}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The displays are replaced while nothing runs, and each case ends with a stop, so the next
    // start has to choose afresh from the new list.
    source_.displays = c.displays;
    streamer_.selectDisplay(c.preferred);
    streamer_.start();
    run();
    EXPECT_EQ(source_.lastCapture()->display, c.captured);
    EXPECT_EQ(streamer_.state().capturedDisplayID, c.captured);
    streamer_.stop();
    run();
  }
}

TEST_F(CapturingScreenStreamerTest, SelectDisplayReportsChangeAndRestart) {
  // Before this call there was no preference, so naming display 1 is a change even though it is
  // also the main one. Nothing runs yet, so no restart is due.
  EXPECT_EQ(streamer_.selectDisplay(1), (ScreenStreamer::DisplaySelection{true, false}));
  EXPECT_EQ(streamer_.selectDisplay(1), (ScreenStreamer::DisplaySelection{false, false}));
  streamer_.start();
  run();
  // Back to "no preference" while the main display is captured: still a change.
  EXPECT_EQ(streamer_.selectDisplay(std::nullopt), (ScreenStreamer::DisplaySelection{true, true}));
  EXPECT_EQ(streamer_.selectDisplay(2), (ScreenStreamer::DisplaySelection{true, true}));
}

TEST_F(CapturingScreenStreamerTest, StopDuringAStartLeavesTheStopToTheStartTask) {
  // The hook runs while the capture is being started, so the stop arrives halfway through the
  // start task. The start made generation 1 and the stop makes 2. The capture must be stopped
  // exactly once, not by both sides.
  source_.duringStart = [this] { streamer_.stop(); };
  streamer_.start();
  run();
  const auto capture = source_.lastCapture();
  EXPECT_EQ(capture->stopCount, 1) << "stopped once, by its own start task";
  EXPECT_FALSE(streamer_.state().running);
  EXPECT_EQ(streamer_.state().generation, 2);
  EXPECT_FALSE(streamer_.hasPendingStart());
  EXPECT_TRUE(errors_.empty());
}

TEST_F(CapturingScreenStreamerTest, StopWithoutCaptureAdvancesTheGenerationAndStopsOnce) {
  streamer_.stop();
  // A stop counts even when idle: it makes generation 1, the start below 2 and the last stop 3.
  EXPECT_EQ(streamer_.state().generation, 1);
  streamer_.start();
  run();
  streamer_.stop();
  run();
  EXPECT_EQ(source_.lastCapture()->stopCount, 1);
  EXPECT_EQ(streamer_.state().generation, 3);
}

TEST_F(CapturingScreenStreamerTest, StaleStartTaskDoesNothing) {
  streamer_.start();
  // Both calls come before the queue runs, so by the time the start task gets its turn its
  // generation is out of date. It must not open a capture at all, nor report an error.
  streamer_.stop();  // before the start task ran
  run();
  EXPECT_TRUE(source_.captures.empty());
  EXPECT_TRUE(errors_.empty());
}

TEST_F(CapturingScreenStreamerTest, FailedStartsReportTheCaptureFailedNoticeAndReturnToIdle) {
  struct Case {
    const char* name;
    std::function<void(FakeScreenCaptureSource&)> arrange;
    std::string detail;
  };
  const Case cases[] = {
      {"no display", [](auto& s) { s.displays.clear(); }, "Nem található megosztható kijelző."},
      {"displays unreadable", [](auto& s) { s.displaysError = "X down"; }, "X down"},
      {"capture does not start", [](auto& s) { s.startError = "no shm"; }, "no shm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Assigning a new fake clears the faults and captures of the previous case but keeps the
    // object in place, so the streamer's reference stays valid.
    source_ = FakeScreenCaptureSource{};
    source_.displays = {display(1, 0, 800, 600, true)};
    c.arrange(source_);
    errors_.clear();
    const auto generation = streamer_.state().generation;
    streamer_.start();
    run();
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(errors_[0].message, "A Mac képernyője nem rögzíthető: " + c.detail);
    EXPECT_EQ(errors_[0].noticeCode, "screen.captureFailed");
    EXPECT_EQ(errors_[0].noticeArguments, std::vector<std::string>{c.detail});
    EXPECT_FALSE(streamer_.state().running);
    // The start itself accounts for the one step. The failure ends the run without another, unlike
    // a stop or an end of the active capture.
    EXPECT_EQ(streamer_.state().generation, generation + 1) << "a failed start keeps it";
  }
}

TEST_F(CapturingScreenStreamerTest, AnEndOfTheActiveCaptureInterruptsOthersAreIgnored) {
  streamer_.start();
  run();
  // Kept so that this capture can report its end after a newer one has taken its place.
  const auto first = source_.lastCapture();
  streamer_.stop();
  streamer_.start();
  run();
  first->end("old");  // not the active capture
  EXPECT_TRUE(errors_.empty());
  // A long non-ASCII detail is cut on a character boundary within the argument limit.
  std::string longDetail = "x";
  // Each é is 2 bytes in UTF-8, so the detail has 1 + 2 × 2,500 = 5,001 bytes. The single x puts
  // the character boundaries at odd offsets: 1,999 é fit within 4,000 bytes and give 1 + 3,998 =
  // 3,999.
  for (int i = 0; i < 2'500; ++i) longDetail += "é";
  source_.lastCapture()->end(longDetail);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0].noticeCode, "screen.interrupted");
  EXPECT_EQ(errors_[0].message.rfind("A képernyő közvetítése megszakadt: ", 0), 0u);
  EXPECT_EQ(errors_[0].noticeArguments[0].size(), 3'999u) << "4,000 bytes would split an é";
  EXPECT_FALSE(streamer_.state().running);
  // Start, stop and start again made generations 1, 2 and 3. The end of the active capture makes
  // 4, and the ignored end of the first capture adds none.
  EXPECT_EQ(generationsAtError_[0], 4) << "the end advanced the generation before the report";
}

TEST_F(CapturingScreenStreamerTest, VideoGoesOutOnlyWhenWantedAndFromTheActiveCapture) {
  streamer_.start();
  run();
  const auto first = source_.lastCapture();
  first->emitFrame(tinyPicture(), std::chrono::nanoseconds(1));
  streamer_.setWantedOutputs(true, false);
  first->emitFrame(tinyPicture(), std::chrono::nanoseconds(2));
  streamer_.stop();
  streamer_.start();
  run();
  first->emitFrame(tinyPicture(), std::chrono::nanoseconds(3));
  source_.lastCapture()->emitFrame(tinyPicture(), std::chrono::nanoseconds(4));
  // Frame 1 came before video was wanted, and frame 3 came from the first capture after the second
  // had replaced it. The wish for video outlasts the stop, so frame 4 needs no new call.
  EXPECT_EQ(frames_, (std::vector<std::int64_t>{2, 4}));
}

TEST_F(CapturingScreenStreamerTest, AStillComesOnRequestFromTheNextFrameOfTheActiveCapture) {
  std::vector<std::vector<std::uint8_t>> stills;
  streamer_.setOnFrame([&](std::vector<std::uint8_t> jpeg) {
    // Called with the state lock held, which is recursive.
    EXPECT_FALSE(streamer_.state().frameRequested);
    stills.push_back(std::move(jpeg));
  });
  const GreyGrab grab;
  streamer_.start();
  run();
  const auto first = source_.lastCapture();
  first->emitFrame(tinyPicture(), std::chrono::nanoseconds(1), grab.image());
  ASSERT_EQ(stills.size(), 1u) << "the start asked for a still";
  // 0xFF 0xD8 is the marker that opens a JPEG.
  EXPECT_EQ(stills[0][0], 0xFF);
  EXPECT_EQ(stills[0][1], 0xD8);
  first->emitFrame(tinyPicture(), std::chrono::nanoseconds(2), grab.image());
  EXPECT_EQ(stills.size(), 1u) << "not asked for";

  EXPECT_TRUE(streamer_.requestFrame());
  // With stills switched off, the frame below goes out as video only, and the request stays open
  // instead of being used up.
  streamer_.setWantedOutputs(true, false);
  first->emitFrame(tinyPicture(), std::chrono::nanoseconds(3), grab.image());
  EXPECT_EQ(stills.size(), 1u) << "nobody takes stills";
  EXPECT_TRUE(streamer_.state().frameRequested);

  streamer_.setWantedOutputs(true, true);
  streamer_.stop();
  // A request is refused while nothing runs. The start that follows asks for a still by itself,
  // which is why the new capture's first frame makes one.
  EXPECT_FALSE(streamer_.requestFrame());
  streamer_.start();
  run();
  first->emitFrame(tinyPicture(), std::chrono::nanoseconds(4), grab.image());
  EXPECT_EQ(stills.size(), 1u) << "the old capture makes no still";
  source_.lastCapture()->emitFrame(tinyPicture(), std::chrono::nanoseconds(5), grab.image());
  EXPECT_EQ(stills.size(), 2u);
  EXPECT_EQ(frames_, (std::vector<std::int64_t>{3, 5})) << "video before the still";
}

TEST_F(CapturingScreenStreamerTest, AStillThatCannotBeMadeIsAskedForAgain) {
  int stills = 0;
  streamer_.setOnFrame([&](std::vector<std::uint8_t>) { ++stills; });
  streamer_.start();
  run();
  // An empty image cannot become a JPEG. The request has to survive that, or the viewer would wait
  // for a still that no later frame delivers.
  source_.lastCapture()->emitFrame(tinyPicture(), std::chrono::nanoseconds(1), BgrxImage{});
  EXPECT_EQ(stills, 0);
  EXPECT_TRUE(streamer_.state().frameRequested);
  // The temporary grab lives until the end of this whole statement, so its pixels are still there
  // during the call.
  source_.lastCapture()->emitFrame(tinyPicture(), std::chrono::nanoseconds(2), GreyGrab{}.image());
  EXPECT_EQ(stills, 1);
}

TEST_F(CapturingScreenStreamerTest, SettingsReconfigureTheRunningCaptureOnlyWhenChanged) {
  // The rate is held between 30 and 120: 10 is raised and 240 is lowered.
  streamer_.setCaptureFps(10);
  EXPECT_EQ(streamer_.captureFps(), 30);
  streamer_.setCaptureFps(240);
  EXPECT_EQ(streamer_.captureFps(), 120);
  streamer_.start();
  run();
  const auto capture = source_.lastCapture();
  EXPECT_EQ(capture->settings.back().framesPerSecond, 120);
  // Setting the value already in force must not reach the capture, so only the settings from the
  // start are on its list.
  streamer_.setCaptureFps(120);
  run();
  EXPECT_EQ(capture->settings.size(), 1u);
  streamer_.setQualityScale(0.5);
  run();
  ASSERT_EQ(capture->settings.size(), 2u);
  // Half of 1920 × 1080, with the rate kept from before: a change of one setting sends the full
  // set to the same capture.
  EXPECT_EQ(capture->settings.back(), (CaptureSettings{960, 540, 120}));
  EXPECT_EQ(source_.captures.size(), 1u) << "never restarted for a setting";
}

TEST_F(CapturingScreenStreamerTest, ConfigurationSizes) {
  struct Case {
    const char* name;
    double width, height;
    bool detail;
    double scale;
    int expectedWidth, expectedHeight;
  };
  // The long side is scaled, then held between 480 and 1920, or 2880 in detail mode. The short
  // side follows the aspect, goes down to an even number and is at least 2. For 800 × 600 at 0.5,
  // 400 is raised to 480, and 480 × 600 / 800 gives 360. For 4000 × 2, 1920 × 2 / 4000 gives 0.96,
  // which becomes 2.
  const Case cases[] = {
      {"1920 × 1080 at 1.0", 1920, 1080, false, 1.0, 1920, 1080},
      {"1920 × 1080 at 0.5", 1920, 1080, false, 0.5, 960, 540},
      {"800 × 600 at 0.5: the 480 floor", 800, 600, false, 0.5, 480, 360},
      {"3840 × 2160: the 1920 ceiling", 3840, 2160, false, 1.0, 1920, 1080},
      {"3840 × 2160 in detail: 2880", 3840, 2160, true, 1.0, 2880, 1620},
      {"2560 × 1247: odd height made even", 2560, 1247, true, 1.0, 2560, 1246},
      {"4000 × 2: the short side becomes 2", 4000, 2, false, 1.0, 1920, 2},
      {"4000 × 6: 2.88 truncated to 2", 4000, 6, false, 1.0, 1920, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    source_.displays = {display(1, 0, c.width, c.height, true)};
    streamer_.setDetailMode(c.detail);
    streamer_.setQualityScale(c.scale);
    streamer_.start();
    run();
    EXPECT_EQ(streamer_.makeConfiguration(c.width, c.height),
              (CaptureSettings{c.expectedWidth, c.expectedHeight, 60}));
    streamer_.stop();
    run();
  }
}

TEST_F(CapturingScreenStreamerTest, RecordsTheDesktopsSoundOnlyWhileRunningAndWanted) {
  std::vector<std::size_t> delivered;
  streamer_.setOnAudio(
      [&](const AudioSampleBuffer& audio) { delivered.push_back(audio.samples.size()); });
  const AudioSamples slice{.samples = std::vector<float>(960)};

  streamer_.setWantsAudio(true);
  run();
  EXPECT_FALSE(sound_.recording()) << "not before the capture starts";

  streamer_.start();
  run();
  EXPECT_TRUE(sound_.recording());
  // The fake took the slice because it is recording. Whether the streamer passes it on is a
  // separate matter, seen in `delivered`.
  EXPECT_TRUE(sound_.emit(slice));
  EXPECT_EQ(delivered, (std::vector<std::size_t>{960}));

  streamer_.setWantsAudio(false);
  // A slice already on its way when the wish changed is not delivered.
  EXPECT_TRUE(sound_.emit(slice));
  EXPECT_EQ(delivered.size(), 1u);
  run();
  EXPECT_FALSE(sound_.recording());

  streamer_.setWantsAudio(true);
  run();
  EXPECT_TRUE(sound_.recording());
  streamer_.stop();
  // The recording itself ends only when the queue runs, so a slice can still arrive after stop().
  // The streamer has to drop it by its own state.
  EXPECT_TRUE(sound_.emit(slice));
  EXPECT_EQ(delivered.size(), 1u);
  run();
  EXPECT_FALSE(sound_.recording());
  // One recording began with the capture and one when the wish came back. The wish made before the
  // start began none.
  EXPECT_EQ(sound_.startCount(), 2);
}

TEST_F(CapturingScreenStreamerTest, WithoutASoundServerTheVideoGoesOnSilently) {
  sound_.refuseWith("Connection refused");
  streamer_.setWantsAudio(true);
  streamer_.start();
  run();
  EXPECT_FALSE(sound_.recording());
  EXPECT_TRUE(streamer_.state().running);
  EXPECT_TRUE(errors_.empty()) << "a missing sound server is no capture failure";
  source_.lastCapture()->emitFrame(tinyPicture(), std::chrono::nanoseconds(5));
  streamer_.setWantedOutputs(true, false);
  source_.lastCapture()->emitFrame(tinyPicture(), std::chrono::nanoseconds(6));
  EXPECT_EQ(frames_, (std::vector<std::int64_t>{6}));

  // The server came back: the next wish records again.
  sound_.refuseWith("");
  // Both changes happen before the queue runs. The refused attempt must not count as a recording
  // in progress, or the renewed wish would find nothing to do.
  streamer_.setWantsAudio(false);
  streamer_.setWantsAudio(true);
  run();
  EXPECT_TRUE(sound_.recording());
}

TEST_F(CapturingScreenStreamerTest, ASoundlessStartIsLoggedOnce) {
  sound_.refuseWith("Connection refused");
  streamer_.setWantsAudio(true);
  // Drained before stderr is captured: nothing runs yet, so this wish alone makes no attempt.
  run();
  testing::internal::CaptureStderr();
  streamer_.start();
  run();
  // The phone switches the sound off and on: the same start tries again, silently.
  streamer_.setWantsAudio(false);
  run();
  streamer_.setWantsAudio(true);
  run();
  streamer_.stop();
  run();
  streamer_.start();
  run();
  const auto logged = testing::internal::GetCapturedStderr();
  // Refused attempts count too: the first start, the wish switched back on, and the second start.
  EXPECT_EQ(sound_.startCount(), 3);
  std::size_t lines = 0;
  for (auto at = logged.find("Connection refused"); at != std::string::npos;
       at = logged.find("Connection refused", at + 1)) {
    ++lines;
  }
  // Each of the two starts logs its first refusal. The retry within the first start adds no line,
  // so three attempts leave two.
  EXPECT_EQ(lines, 2u) << logged;
}

}  // namespace
}  // namespace tovrane
