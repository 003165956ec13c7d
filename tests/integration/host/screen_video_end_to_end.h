#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "support/polled_phone.h"
#include "support/running_app.h"
#include "support/seeded_device.h"
#include "support/spawned_process.h"
#include "support/test_dirs.h"
#include "support/video_stream_check.h"
#include "support/video_watcher.h"

namespace tovrane::test {

// Reads from every phone in turn until `done` holds; false when it did not within the limit (a
// loaded machine starts the animation and the program slowly).
bool watchUntil(const std::vector<PolledPhone*>& phones, const std::function<bool()>& done,
                std::chrono::seconds limit = std::chrono::seconds(30));
// The width and height of a key frame's picture as FFmpeg reads it; 0, 0 when it cannot.
std::pair<int, int> keyFramePictureSize(const ReceivedVideoFrame& keyFrame,
                                        const std::string& format);
// Reads until no watcher has received a frame for `quiet`; false when the frames never stopped.
bool watchUntilQuiet(const std::vector<VideoWatcher*>& watchers, std::chrono::milliseconds quiet);

// The real program on the test desktop with one paired phone, which nothing leaves.
class ScreenVideoEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The words the program is started through (none: directly).
  virtual std::vector<std::string> launcher() const { return {}; }

  std::unique_ptr<VideoWatcher> watcher(const nlohmann::json& codecs);
  // A 320×240 test pattern at 30 frames/s in the desktop's top-left corner.
  std::unique_ptr<SpawnedProcess> animation();
  // FFmpeg decodes the frames without error, with our key flags; returns what ffprobe read.
  std::vector<ProbedFrame> expectDecodes(const std::vector<ReceivedVideoFrame>& frames,
                                         const std::string& format);

  TempDir home_;
  SeededDevice device_;
  std::unique_ptr<RunningApp> app_;
};

}  // namespace tovrane::test
