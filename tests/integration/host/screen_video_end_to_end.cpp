/*
 * Runs the real program for the screen-video tests and checks the frames its phones receive. SetUp
 * seeds a paired device and the settings, then starts the program; watchers made from that device
 * gather frames while watchUntil polls them. The gathered frames go to a temporary Annex B file,
 * which FFmpeg and ffprobe then judge.
 */
#include "screen_video_end_to_end.h"

#include <cstdlib>
#include <fstream>
#include <map>

#include "platform/linux/file_secret_store.h"

namespace tovrane::test {

namespace {

using Clock = std::chrono::steady_clock;

std::vector<ScreenVideoEncoder::Output> outputs(const std::vector<ReceivedVideoFrame>& frames) {
  std::vector<ScreenVideoEncoder::Output> result;
  for (const auto& frame : frames) result.push_back(frame.output);
  return result;
}

}  // namespace

bool watchUntil(const std::vector<PolledPhone*>& phones, const std::function<bool()>& done,
                std::chrono::seconds limit) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    // Checked after `done`, so a condition that already holds succeeds whatever the limit.
    if (Clock::now() >= end) return false;
    for (auto* phone : phones) {
      while (phone->poll(std::chrono::milliseconds(5))) {
      }
    }
  }
  return true;
}

std::pair<int, int> keyFramePictureSize(const ReceivedVideoFrame& keyFrame,
                                        const std::string& format) {
  TempDir dir;
  const auto stream = dir / ("key." + format);
  // The unnamed stream closes at the end of this statement, so the file is complete before ffprobe
  // opens it.
  std::ofstream(stream, std::ios::binary) << annexB({keyFrame.output});
  const auto probed = ffprobeFrames(stream, format);
  return probed.empty() ? std::pair{0, 0} : std::pair{probed.front().width, probed.front().height};
}

bool watchUntilQuiet(const std::vector<VideoWatcher*>& watchers, std::chrono::milliseconds quiet) {
  const auto received = [&] {
    std::size_t count = 0;
    for (auto* watcher : watchers) count += watcher->frames().size();
    return count;
  };
  // Quiet is counted from the call, not from a first frame: with 1500 ms and a last frame seen at
  // 400 ms, the wait ends at about 1900 ms; with no frame at all, at about 1500 ms.
  auto lastArrival = Clock::now();
  std::size_t seen = received();
  return watchUntil(std::vector<PolledPhone*>(watchers.begin(), watchers.end()), [&] {
    if (received() != seen) {
      seen = received();
      lastArrival = Clock::now();
    }
    return Clock::now() - lastArrival >= quiet;
  });
}

void ScreenVideoEndToEnd::SetUp() {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs the X desktop of scripts/test";
  FileSecretStore secrets(appSecretsFolder(home_.path()));
  device_ = seedPairedDevice(secrets);
  // Nothing leaves the machine: no P2P route, no STUN servers.
  writeAppSettings(home_.path(), {{"p2pEnabled", false}, {"stunServers", nlohmann::json::array()}});
  app_ = std::make_unique<RunningApp>(
      home_.path(), std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", "disabled:"}},
      launcher());
  ASSERT_TRUE(app_->waitUntilListening());
}

void ScreenVideoEndToEnd::TearDown() {
  // TearDown also runs after a skipped or failed SetUp, when there may be no program to stop.
  if (app_) {
    EXPECT_TRUE(app_->stop());
  }
}

std::unique_ptr<VideoWatcher> ScreenVideoEndToEnd::watcher(const nlohmann::json& codecs) {
  auto watcher = VideoWatcher::start(device_, codecs);
  // An ASSERT cannot be used in a function that returns a value, so callers must check for null
  // themselves.
  EXPECT_TRUE(watcher) << "the phone could not start watching";
  return watcher;
}

std::unique_ptr<SpawnedProcess> ScreenVideoEndToEnd::animation() {
  return std::make_unique<SpawnedProcess>(
      std::vector<std::string>{"/usr/bin/ffplay", "-v", "error", "-f", "lavfi", "-i",
                               "testsrc2=s=320x240:r=30", "-an", "-left", "0", "-top", "0"},
      std::map<std::string, std::string>{{"SDL_AUDIODRIVER", "dummy"}});
}

std::vector<ProbedFrame> ScreenVideoEndToEnd::expectDecodes(
    const std::vector<ReceivedVideoFrame>& frames, const std::string& format) {
  TempDir dir;
  const auto stream = dir / ("screen." + format);
  std::ofstream(stream, std::ios::binary) << annexB(outputs(frames));
  const auto error = ffmpegDecodeError(stream, format);
  EXPECT_FALSE(error) << *error;
  auto probed = ffprobeFrames(stream, format);
  EXPECT_EQ(probed.size(), frames.size());
  // A count mismatch above does not end the function, so the shorter list bounds the comparison.
  for (std::size_t i = 0; i < std::min(frames.size(), probed.size()); ++i) {
    EXPECT_EQ(probed[i].keyFrame, frames[i].output.keyFrame) << "frame " << i;
  }
  return probed;
}

}  // namespace tovrane::test
