#pragma once

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "support/seeded_device.h"
#include "support/test_phone.h"
#include "support/video_stream_check.h"

namespace tovrane::test {

// A phone that watches the running program's screen as video: it reads what the host sends,
// keeps every video frame with the time it arrived, and acknowledges each one at once.
class VideoWatcher {
 public:
  // Connects, says hello as the device and sends "screenStart"; nothing when a step fails.
  static std::unique_ptr<VideoWatcher> start(const SeededDevice& device,
                                             const nlohmann::json& codecs, int fps = 60);

  // Reads whatever arrives within `wait`; true when something did.
  bool poll(std::chrono::milliseconds wait);

  const std::vector<ReceivedVideoFrame>& frames() const { return frames_; }
  // When each frame was read, on CLOCK_MONOTONIC (the clock of the frames' presentation times).
  const std::vector<std::chrono::nanoseconds>& arrivals() const { return arrivals_; }

 private:
  explicit VideoWatcher(std::unique_ptr<TestPhone> phone) : phone_(std::move(phone)) {}

  std::unique_ptr<TestPhone> phone_;
  std::vector<ReceivedVideoFrame> frames_;
  std::vector<std::chrono::nanoseconds> arrivals_;
};

}  // namespace tovrane::test
