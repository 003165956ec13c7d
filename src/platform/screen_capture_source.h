#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/bgrx_image.h"
#include "platform/display_source.h"
#include "platform/i420_picture.h"

namespace tovrane {

// How a capture delivers its pictures; changeable while it runs.
struct CaptureSettings {
  // Size of the delivered pictures, even.
  int width = 0;
  int height = 0;
  // At most this many pictures a second.
  int framesPerSecond = 60;

  bool operator==(const CaptureSettings&) const = default;
};

// A pointer position in the global display space, as read after a grab.
struct PointerLocation {
  double x = 0;
  double y = 0;
};

// The capture of one display. Pictures arrive on the capture's own thread, only when the display
// shows new content (the first picture after start() and after grabNext() always): the picture
// for the encoder at the configured size, and the grab it was made from, valid during the call.
// Every call may come from any thread; start() and stop() block briefly.
class ScreenCapture {
 public:
  using FrameHandler = std::function<void(const I420Picture& picture, const BgrxImage& grab,
                                          std::chrono::nanoseconds presentationTime)>;
  // The capture ended without stop(): the display went away or could not be read any more.
  using EndHandler = std::function<void(const std::string& description)>;

  virtual ~ScreenCapture() = default;

  // Begins capturing; false with a description when it cannot.
  virtual bool start(std::string& error) = 0;
  // Ends capturing; no handler runs once it returned. Idempotent.
  virtual void stop() = 0;
  virtual void update(const CaptureSettings& settings) = 0;
  // The next picture is delivered even when nothing changed.
  virtual void grabNext() = 0;
  // The pointer as read after the last grab; nothing before the first.
  virtual std::optional<PointerLocation> pointer() const = 0;
};

// The displays that can be captured, and captures of them.
class ScreenCaptureSource {
 public:
  virtual ~ScreenCaptureSource() = default;

  // The displays in the desktop's order, or nothing with a description when they cannot be read.
  virtual std::optional<std::vector<DisplayInfo>> shareableDisplays(std::string& error) = 0;
  // A capture of the display, not started yet.
  virtual std::shared_ptr<ScreenCapture> makeCapture(std::uint32_t display,
                                                     const CaptureSettings& settings,
                                                     ScreenCapture::FrameHandler onFrame,
                                                     ScreenCapture::EndHandler onEnd) = 0;
};

}  // namespace tovrane
