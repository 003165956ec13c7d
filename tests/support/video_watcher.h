#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/polled_phone.h"
#include "support/seeded_device.h"
#include "support/test_phone.h"
#include "support/video_stream_check.h"

namespace tovrane::test {

// An audio frame as the phone read it: its numbers, the raw AAC access unit, when it arrived
// (CLOCK_MONOTONIC) and how many JSON messages had arrived before it.
struct ReceivedAudioFrame {
  std::uint32_t sequence = 0;
  std::uint32_t presentationMs = 0;
  std::vector<std::uint8_t> accessUnit;
  std::chrono::nanoseconds arrival{};
  std::size_t messagesBefore = 0;
};

// A phone that watches the running program's screen as video: it reads what the host sends,
// keeps every video and audio frame with the time it arrived, every JSON message and every
// "screenStats", and acknowledges each video frame at once, a set time late, or not at all.
class VideoWatcher final : public PolledPhone {
 public:
  // Connects, says hello as the device and sends "screenStart"; nothing when a step fails.
  // `receiveBuffer`: as TestPhone::connect.
  static std::unique_ptr<VideoWatcher> start(const SeededDevice& device,
                                             const nlohmann::json& codecs, int fps = 60,
                                             int receiveBuffer = 0);

  // Reads whatever arrives within `wait`; true when something did. Acknowledgements that have
  // come due are sent before and after the read.
  bool poll(std::chrono::milliseconds wait) override;

  // How late each frame from now on is acknowledged; nothing stops acknowledging.
  void setAckDelay(std::optional<std::chrono::milliseconds> delay) { ackDelay_ = delay; }
  // Ends the connection as a phone that goes away does.
  void disconnect() { phone_->close(); }
  std::uint16_t localPort() const { return phone_->localPort(); }
  // Sends a command of the session ("screenAudio", ...).
  bool send(const nlohmann::json& command) { return phone_->sendCommand(command); }

  const std::vector<ReceivedVideoFrame>& frames() const { return frames_; }
  // When each frame was read, on CLOCK_MONOTONIC (the clock of the frames' presentation times).
  const std::vector<std::chrono::nanoseconds>& arrivals() const { return arrivals_; }
  const std::vector<nlohmann::json>& statistics() const { return statistics_; }
  const std::vector<ReceivedAudioFrame>& audioFrames() const { return audioFrames_; }
  // Every JSON message in the order it arrived.
  const std::vector<nlohmann::json>& messages() const { return messages_; }

 private:
  explicit VideoWatcher(std::unique_ptr<TestPhone> phone) : phone_(std::move(phone)) {}
  void sendDueAcks();
  void keepAudio(const std::string& body, std::chrono::nanoseconds arrival);

  struct PendingAck {
    std::chrono::nanoseconds due;
    std::uint32_t sequence;
  };

  std::unique_ptr<TestPhone> phone_;
  std::vector<ReceivedVideoFrame> frames_;
  std::vector<std::chrono::nanoseconds> arrivals_;
  std::vector<nlohmann::json> statistics_;
  std::vector<ReceivedAudioFrame> audioFrames_;
  std::vector<nlohmann::json> messages_;
  std::optional<std::chrono::milliseconds> ackDelay_{std::chrono::milliseconds(0)};
  std::deque<PendingAck> pendingAcks_;
};

}  // namespace tovrane::test
