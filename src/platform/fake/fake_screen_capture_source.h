#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/screen_capture_source.h"

namespace tovrane {

// Captures that deliver what the test hands them: the test lists the displays, watches every
// capture made, runs code in the middle of a start, and emits pictures and ends.
class FakeScreenCaptureSource final : public ScreenCaptureSource {
 public:
  class Capture final : public ScreenCapture {
   public:
    Capture(FakeScreenCaptureSource& source, std::uint32_t display, CaptureSettings settings,
            FrameHandler onFrame, EndHandler onEnd);

    bool start(std::string& error) override;
    void stop() override;
    void update(const CaptureSettings& settings) override;
    void grabNext() override;
    std::optional<PointerLocation> pointer() const override;

    // Delivers a picture (with the grab it came from) or an end, as the capture thread would,
    // unless stopped.
    void emitFrame(const I420Picture& picture, std::chrono::nanoseconds presentationTime,
                   const BgrxImage& grab = {});
    void end(const std::string& description);
    void setPointer(std::optional<PointerLocation> location);

    const std::uint32_t display;
    // The settings at creation and after every update.
    std::vector<CaptureSettings> settings;
    bool started = false;
    int stopCount = 0;
    int grabNextCount = 0;

   private:
    FakeScreenCaptureSource& source_;
    FrameHandler onFrame_;
    EndHandler onEnd_;
    mutable std::mutex mutex_;
    std::optional<PointerLocation> pointer_;
  };

  std::optional<std::vector<DisplayInfo>> shareableDisplays(std::string& error) override;
  std::shared_ptr<ScreenCapture> makeCapture(std::uint32_t display, const CaptureSettings& settings,
                                             ScreenCapture::FrameHandler onFrame,
                                             ScreenCapture::EndHandler onEnd) override;

  // What shareableDisplays() answers: the list, or with an error text, a failure.
  std::vector<DisplayInfo> displays;
  std::optional<std::string> displaysError;
  // The next start fails with this text.
  std::optional<std::string> startError;
  // Runs inside the next start, before it returns (a stop arriving while a start waits).
  std::function<void()> duringStart;

  std::vector<std::shared_ptr<Capture>> captures;
  std::shared_ptr<Capture> lastCapture() const {
    return captures.empty() ? nullptr : captures.back();
  }
};

}  // namespace tovrane
