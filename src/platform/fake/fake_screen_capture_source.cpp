/*
 * Stands in for screen capture: makeCapture stores the test's callbacks in a Capture and keeps it
 * in a list, and the test then drives it with emitFrame and end. Calls from the code under test
 * are only counted or recorded. Frames pass between a successful start and the first stop.
 */
#include "platform/fake/fake_screen_capture_source.h"

namespace tovrane {

FakeScreenCaptureSource::Capture::Capture(FakeScreenCaptureSource& source, std::uint32_t display,
                                          CaptureSettings initial, FrameHandler onFrame,
                                          EndHandler onEnd)
    : display(display),
      settings{initial},
      source_(source),
      onFrame_(std::move(onFrame)),
      onEnd_(std::move(onEnd)) {}

bool FakeScreenCaptureSource::Capture::start(std::string& error) {
  // Emptied before it is called, so it runs for one start only. It may set startError, which is
  // read next and fails this same start.
  if (auto during = std::exchange(source_.duringStart, nullptr)) during();
  if (auto failure = std::exchange(source_.startError, std::nullopt)) {
    error = *failure;
    return false;
  }
  started = true;
  return true;
}

// Leaves started true; the count alone silences later frames and ends.
void FakeScreenCaptureSource::Capture::stop() { ++stopCount; }

void FakeScreenCaptureSource::Capture::update(const CaptureSettings& changed) {
  // The first entry holds the initial settings, so changes begin at index 1.
  settings.push_back(changed);
}

void FakeScreenCaptureSource::Capture::grabNext() { ++grabNextCount; }

std::optional<PointerLocation> FakeScreenCaptureSource::Capture::pointer() const {
  std::lock_guard lock(mutex_);
  return pointer_;
}

void FakeScreenCaptureSource::Capture::setPointer(std::optional<PointerLocation> location) {
  std::lock_guard lock(mutex_);
  pointer_ = location;
}

void FakeScreenCaptureSource::Capture::emitFrame(const I420Picture& picture,
                                                 std::chrono::nanoseconds presentationTime,
                                                 const BgrxImage& grab) {
  if (started && stopCount == 0 && onFrame_) onFrame_(picture, grab, presentationTime);
}

void FakeScreenCaptureSource::Capture::end(const std::string& description) {
  // Needs no successful start, so a capture can end before it has run.
  if (stopCount == 0 && onEnd_) onEnd_(description);
}

std::optional<std::vector<DisplayInfo>> FakeScreenCaptureSource::shareableDisplays(
    std::string& error) {
  // Unlike startError, this error is not used up: each call fails until the test clears it.
  if (displaysError) {
    error = *displaysError;
    return std::nullopt;
  }
  return displays;
}

std::shared_ptr<ScreenCapture> FakeScreenCaptureSource::makeCapture(
    std::uint32_t display, const CaptureSettings& settings, ScreenCapture::FrameHandler onFrame,
    ScreenCapture::EndHandler onEnd) {
  auto capture =
      std::make_shared<Capture>(*this, display, settings, std::move(onFrame), std::move(onEnd));
  captures.push_back(capture);
  return capture;
}

}  // namespace tovrane
