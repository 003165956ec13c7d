#include "stream/unavailable_screen_streamer.h"

namespace tovrane {

namespace {
// The catalogue notice of a failed capture and its English text.
constexpr const char* kCaptureFailedCode = "screen.captureFailed";
constexpr const char* kReason = "screen capture is not available in this version";
}  // namespace

UnavailableScreenStreamer::UnavailableScreenStreamer(DisplayID mainDisplayID)
    : mainDisplayID_(mainDisplayID) {
  state_.capturedDisplayID = mainDisplayID;
}

ScreenStreamer::State UnavailableScreenStreamer::state() const {
  std::lock_guard lock(stateLock_);
  return state_;
}

ScreenStreamer::DisplaySelection UnavailableScreenStreamer::selectDisplay(
    std::optional<DisplayID> display) {
  std::lock_guard lock(stateLock_);
  const DisplayID captured = display.value_or(mainDisplayID_);
  const bool changed = captured != state_.capturedDisplayID || display != state_.preferredDisplayID;
  state_.preferredDisplayID = display;
  state_.capturedDisplayID = captured;
  return {.changed = changed, .needsRestart = changed && state_.running};
}

void UnavailableScreenStreamer::start() {
  LocalizedErrorCallback report;
  {
    std::lock_guard lock(stateLock_);
    ++state_.generation;
    report = onLocalizedError_;
  }
  if (report) {
    report({.message = std::string("Could not capture the Mac screen: ") + kReason,
            .noticeCode = kCaptureFailedCode,
            .noticeArguments = {kReason}});
  }
}

void UnavailableScreenStreamer::stop() {
  std::lock_guard lock(stateLock_);
  ++state_.generation;
  state_.running = false;
  state_.frameRequested = false;
}

void UnavailableScreenStreamer::setMainDisplayID(DisplayID display) {
  std::lock_guard lock(stateLock_);
  mainDisplayID_ = display;
}

}  // namespace tovrane
