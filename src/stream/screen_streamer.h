#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/screen_capture_source.h"
#include "stream/audio_sample_buffer.h"
#include "stream/pixel_buffer.h"

namespace tovrane {

// Captures one display (with the system's sound) for every phone that watches the screen.
// The host owns exactly one for its whole life. All state below is guarded by the streamer's
// recursive state lock, so each call is one consistent step; start and stop may be called from
// the host queue and the main thread.
class ScreenStreamer {
 public:
  using DisplayID = std::uint32_t;

  // One reading of the capture state, taken under the state lock.
  struct State {
    DisplayID capturedDisplayID = 0;
    std::optional<DisplayID> preferredDisplayID{};
    bool running = false;
    bool frameRequested = false;
    // Advanced by every start, every stop and every unexpected end of the capture; outputs and
    // errors of an older generation are stale.
    std::int64_t generation = 0;
  };

  struct DisplaySelection {
    bool changed = false;
    // The capture runs and must be stopped and started again to follow the new display.
    bool needsRestart = false;
    bool operator==(const DisplaySelection&) const = default;
  };

  // A capture failure as the phones see it: the message text and its catalogue notice
  // ("screen.captureFailed", "screen.interrupted") with the notice's arguments.
  struct LocalizedError {
    std::string message{};
    std::string noticeCode{};
    std::vector<std::string> noticeArguments{};
  };

  using FrameCallback = std::function<void(std::vector<std::uint8_t> jpeg)>;
  using VideoBufferCallback =
      std::function<void(const PixelBuffer& frame, std::chrono::nanoseconds presentationTime)>;
  using AudioCallback = std::function<void(const AudioSampleBuffer& audio)>;
  using LocalizedErrorCallback = std::function<void(const LocalizedError& error)>;

  virtual ~ScreenStreamer() = default;

  virtual State state() const = 0;

  // Records the phone's choice: the preferred display becomes `display`, the captured display
  // becomes `display` or, without one, the main display. Changed when the captured or the
  // preferred id changed; a restart is needed when changed while running.
  virtual DisplaySelection selectDisplay(std::optional<DisplayID> display) = 0;

  // Starts capturing for a new generation (the preferred display, else the main display, else
  // the first shareable one) and asks for a still. Does nothing while running. Failures arrive
  // later through the localized-error callback, never here.
  virtual void start() = 0;
  // Ends the capture for good or before a restart; always advances the generation.
  virtual void stop() = 0;

  // Asks for the next complete frame as a JPEG still, only while the capture runs.
  // Returns whether a still was requested.
  virtual bool requestFrame() = 0;

  // The next captured picture is delivered even when the screen did not change: the capture
  // reports only changes, and a phone that joins a still screen needs a picture.
  virtual void grabNext() {}
  // The pointer as read after the last grab; nothing when unknown.
  virtual std::optional<PointerLocation> pointer() const { return std::nullopt; }

  // What the watching phones need, applied to a running capture without restarting it.
  virtual void setWantedOutputs(bool video, bool jpeg) = 0;
  virtual void setDetailMode(bool enabled) = 0;
  virtual void setWantsAudio(bool enabled) = 0;
  virtual void setQualityScale(double scale) = 0;
  virtual void setCaptureFps(int framesPerSecond) = 0;

  // Set once while wiring, before the first start. The JPEG and error callbacks may be called
  // with the state lock held (it is recursive, so they may read state()); none of them may wait
  // for another queue.
  void setOnFrame(FrameCallback callback) { onFrame_ = std::move(callback); }
  void setOnVideoBuffer(VideoBufferCallback callback) { onVideoBuffer_ = std::move(callback); }
  void setOnAudio(AudioCallback callback) { onAudio_ = std::move(callback); }
  void setOnLocalizedError(LocalizedErrorCallback callback) {
    onLocalizedError_ = std::move(callback);
  }

 protected:
  FrameCallback onFrame_;
  VideoBufferCallback onVideoBuffer_;
  AudioCallback onAudio_;
  LocalizedErrorCallback onLocalizedError_;
};

}  // namespace tovrane
