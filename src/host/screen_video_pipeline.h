#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "host/screen_audio_delivery.h"
#include "host/screen_still_delivery.h"
#include "host/video_adaptation.h"
#include "platform/display_source.h"
#include "stream/pixel_buffer.h"
#include "stream/screen_video_encoder.h"
#include "stream/video_backpressure.h"
#include "stream/video_settler.h"

namespace tovrane {

class Peer;
class RemoteHost;
class RepeatingTimer;

// The host's live video: what the watching phones ask of the one capture and the one encoder,
// the gate that drops captured frames while the slowest video watcher has too many frames in
// flight, the still-screen re-encode, and the delivery of every encoded frame as a binary video
// frame. Host queue unless said otherwise; the host owns it.
class ScreenVideoPipeline {
 public:
  // How long the screen must stand still before its last frame is encoded once more.
  static constexpr std::chrono::milliseconds kIdleThreshold{400};
  static constexpr std::chrono::milliseconds kSettleInterval{100};
  static constexpr std::chrono::milliseconds kFirstSettleTick{200};
  static constexpr std::chrono::seconds kAdaptationInterval{1};
  static constexpr std::size_t kMaxSendTimes = 128;
  static constexpr double kRttWeight = 0.2;
  // While the codec is HEVC the frame-rate tier is at most this: x265 encodes a 1080p frame in
  // over 20 ms on a CPU.
  static constexpr int kHevcMaxTier = 30;

  explicit ScreenVideoPipeline(RemoteHost& host);
  ~ScreenVideoPipeline();
  ScreenVideoPipeline(const ScreenVideoPipeline&) = delete;
  ScreenVideoPipeline& operator=(const ScreenVideoPipeline&) = delete;

  // Main queue, once: installs the capture and encoder callbacks and starts both timers.
  void configure();

  // Recomputes what the capture and the encoder must produce from every watcher.
  void updateStreamDemand();
  // The frame-rate tier for the requested rates of the video watchers and a display refresh.
  static int captureFpsTier(const std::vector<int>& requested, int refreshRate);

  // Capture thread: keeps the frame for a still screen and, when the gate is open, encodes it.
  void handleCapturedVideoBuffer(const PixelBuffer& frame, std::chrono::nanoseconds time);
  void settleTick();
  void deliverEncodedFrame(const ScreenVideoEncoder::Output& output);
  // A video watcher's acknowledgement of frame `sequence`, after lastAckedSequence moved.
  void handleFrameAck(Peer& peer, std::int64_t sequence);
  void updateVideoBacklog();
  void adaptationTick();
  void requestKeyFrame();
  // A display change: every watcher waits for a key frame, nothing is in flight, the still
  // screen is forgotten and the encoder starts over.
  void reset();

  // Main queue: the display list, for the frame-rate tier and the cursor position.
  void noteDisplays(const std::vector<DisplayInfo>& displays);
  // The refresh of the display, rounded; 60 below 61 Hz or when unknown.
  int maximumFramesPerSecond(std::uint32_t display) const;
  // The cursor object of a video frame: the pointer relative to the captured display.
  nlohmann::json cursorPayload() const;

  // The desktop's sound for the video watchers that listen.
  ScreenAudioDelivery& audio() { return audio_; }
  // JPEG stills for the phones that watch without video.
  ScreenStillDelivery& stills() { return stills_; }

  // For tests.
  int gateLimit();
  int gateBacklog();
  int streamFps() const { return streamFps_; }
  const VideoAdaptation& adaptation() const { return adaptation_; }

 private:
  std::vector<std::shared_ptr<Peer>> videoWatchers() const;
  // Sends one frame to every video watcher; a refused frame asks for a key frame.
  void sendToWatchers(const ScreenVideoEncoder::Output& output, const std::string& cursor,
                      const std::vector<std::shared_ptr<Peer>>& watchers);
  std::optional<DisplayInfo> capturedDisplay() const;

  RemoteHost& host_;
  ScreenAudioDelivery audio_;
  ScreenStillDelivery stills_;
  std::unique_ptr<RepeatingTimer> settleTimer_;
  std::unique_ptr<RepeatingTimer> adaptationTimer_;

  // Capture thread and host queue, under their locks.
  std::mutex settleLock_;
  VideoSettler settler_;
  std::optional<PixelBuffer> lastVideoBuffer_;
  VideoBackpressure gate_;
  VideoAdaptation adaptation_;

  // Host queue.
  int streamFps_ = 60;
  bool hevc_ = false;

  mutable std::mutex displaysLock_;
  std::vector<DisplayInfo> displays_;
};

}  // namespace tovrane
