/*
 * Stands in for a capture by recording display choices and counting generations, with each start
 * answered by an error callback. Nothing here sets the running flag, so a display change never
 * asks for a restart.
 */
#include "stream/unavailable_screen_streamer.h"

namespace tovrane {

namespace {
// Screen capture is not built yet: every start ends in the catalogue's "unavailable" notice.
constexpr const char* kUnavailableCode = "screen.unavailable";
constexpr const char* kUnavailableText = "Screen is unavailable";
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
  // With main display 1 captured and no preference, choosing display 1 explicitly still counts as
  // a change, because the preference goes from none to 1.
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
    // The callback is copied so that it can run after the lock is released; it then sees the
    // advanced generation and does not hold up other threads.
    report = onLocalizedError_;
  }
  if (report) {
    report({.message = kUnavailableText, .noticeCode = kUnavailableCode, .noticeArguments = {}});
  }
}

void UnavailableScreenStreamer::stop() {
  std::lock_guard lock(stateLock_);
  ++state_.generation;
  state_.running = false;
  state_.frameRequested = false;
}

// Leaves the captured display as it is; the new id is used by the next selectDisplay() without a
// choice.
void UnavailableScreenStreamer::setMainDisplayID(DisplayID display) {
  std::lock_guard lock(stateLock_);
  mainDisplayID_ = display;
}

}  // namespace tovrane
