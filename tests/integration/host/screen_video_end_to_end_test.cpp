// The real program streams the test desktop to scripted phones: an animated window gives frames
// that FFmpeg decodes with the key flags we sent, a phone that joins starts at a key frame, a
// still screen ends with one key frame, and HEVC decodes as HEVC.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "platform/linux/file_secret_store.h"
#include "support/running_app.h"
#include "support/seeded_device.h"
#include "support/spawned_process.h"
#include "support/test_dirs.h"
#include "support/test_phone.h"
#include "support/video_stream_check.h"
#include "support/video_watcher.h"

namespace tovrane::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Reads from every watcher in turn until `done` holds; false when it did not within the limit (a
// loaded machine starts the animation and the program slowly).
bool watchUntil(const std::vector<VideoWatcher*>& watchers, const std::function<bool()>& done,
                std::chrono::seconds limit = 30s) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= end) return false;
    for (auto* watcher : watchers) {
      while (watcher->poll(5ms)) {
      }
    }
  }
  return true;
}

// Reads until no watcher has received a frame for `quiet`; false when the frames never stopped.
bool watchUntilQuiet(const std::vector<VideoWatcher*>& watchers, std::chrono::milliseconds quiet) {
  const auto received = [&] {
    std::size_t count = 0;
    for (auto* watcher : watchers) count += watcher->frames().size();
    return count;
  };
  auto lastArrival = Clock::now();
  std::size_t seen = received();
  return watchUntil(watchers, [&] {
    if (received() != seen) {
      seen = received();
      lastArrival = Clock::now();
    }
    return Clock::now() - lastArrival >= quiet;
  });
}

std::vector<ScreenVideoEncoder::Output> outputs(const std::vector<ReceivedVideoFrame>& frames) {
  std::vector<ScreenVideoEncoder::Output> result;
  for (const auto& frame : frames) result.push_back(frame.output);
  return result;
}

class ScreenVideoEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs the X desktop of scripts/test";
    FileSecretStore secrets(appSecretsFolder(home_.path()));
    device_ = seedPairedDevice(secrets);
    // Nothing leaves the machine: no P2P route, no STUN servers.
    writeAppSettings(home_.path(),
                     {{"p2pEnabled", false}, {"stunServers", nlohmann::json::array()}});
    app_ = std::make_unique<RunningApp>(
        home_.path(),
        std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", "disabled:"}});
    ASSERT_TRUE(app_->waitUntilListening());
  }
  void TearDown() override {
    if (app_) {
      EXPECT_TRUE(app_->stop());
    }
  }

  std::unique_ptr<VideoWatcher> watcher(const nlohmann::json& codecs) {
    auto watcher = VideoWatcher::start(device_, codecs);
    EXPECT_TRUE(watcher) << "the phone could not start watching";
    return watcher;
  }
  std::unique_ptr<SpawnedProcess> animation() {
    return std::make_unique<SpawnedProcess>(
        std::vector<std::string>{"/usr/bin/ffplay", "-v", "error", "-f", "lavfi", "-i",
                                 "testsrc2=s=320x240:r=30", "-an", "-left", "0", "-top", "0"},
        std::map<std::string, std::string>{{"SDL_AUDIODRIVER", "dummy"}});
  }
  void expectDecodes(const std::vector<ReceivedVideoFrame>& frames, const std::string& format) {
    TempDir dir;
    const auto stream = dir / ("screen." + format);
    std::ofstream(stream, std::ios::binary) << annexB(outputs(frames));
    const auto error = ffmpegDecodeError(stream, format);
    EXPECT_FALSE(error) << *error;
    const auto probed = ffprobeFrames(stream, format);
    ASSERT_EQ(probed.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(probed[i].keyFrame, frames[i].output.keyFrame) << "frame " << i;
    }
  }

  TempDir home_;
  SeededDevice device_;
  std::unique_ptr<RunningApp> app_;
};

TEST_F(ScreenVideoEndToEnd, AnimationDecodesAJoiningPhoneStartsAtAKeyFrameAStillScreenEndsOnOne) {
  auto animated = animation();
  auto first = watcher({"h264"});
  ASSERT_TRUE(first);
  ASSERT_TRUE(watchUntil({first.get()}, [&] { return first->frames().size() >= 10; }))
      << "an animated screen gives frames";
  EXPECT_TRUE(first->frames().front().output.keyFrame);
  EXPECT_EQ(first->frames().front().sequence, 1u);

  auto second = watcher({"h264"});
  ASSERT_TRUE(second);
  ASSERT_TRUE(watchUntil({first.get(), second.get()}, [&] { return !second->frames().empty(); }));
  EXPECT_TRUE(second->frames().front().output.keyFrame);
  EXPECT_EQ(second->frames().front().sequence, 1u);

  animated.reset();
  // The re-encode comes 0.4 s after the last change; well after it, nothing more may come.
  ASSERT_TRUE(watchUntilQuiet({first.get(), second.get()}, 1500ms))
      << "a still screen sends nothing";
  EXPECT_TRUE(first->frames().back().output.keyFrame)
      << "the still screen's last frame is a key frame";
  EXPECT_TRUE(second->frames().back().output.keyFrame);
  expectDecodes(first->frames(), "h264");
  expectDecodes(second->frames(), "h264");
}

TEST_F(ScreenVideoEndToEnd, HevcDecodesAsHevc) {
  auto animated = animation();
  auto phone = watcher({"hevc"});
  ASSERT_TRUE(phone);
  ASSERT_TRUE(watchUntil({phone.get()}, [&] { return phone->frames().size() >= 5; }));
  for (const auto& frame : phone->frames()) EXPECT_TRUE(frame.output.hevc);
  expectDecodes(phone->frames(), "hevc");
}

}  // namespace
}  // namespace tovrane::test
