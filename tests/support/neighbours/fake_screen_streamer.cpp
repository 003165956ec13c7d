/*
 * Simulates the streamer's state under mutex_. Commands are recorded first, even when they then
 * change nothing; the selection, start, stop and frame calls also update the state. The emit calls
 * run the installed callbacks directly, whether or not the streamer is running.
 */
#include "support/neighbours/fake_screen_streamer.h"

namespace tovrane::test {

FakeScreenStreamer::FakeScreenStreamer(DisplayID mainDisplayID)
    : CallRecorder("screenStreamer"), mainDisplayID_(mainDisplayID) {
  state_.capturedDisplayID = mainDisplayID;
}

ScreenStreamer::State FakeScreenStreamer::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

ScreenStreamer::DisplaySelection FakeScreenStreamer::selectDisplay(
    std::optional<DisplayID> display) {
  record("selectDisplay", display);
  std::lock_guard lock(mutex_);
  const DisplayID captured = display.value_or(mainDisplayID_);
  // A change of preference alone counts: with main display 1 captured and no preference, selecting
  // 1 explicitly still gives changed = true. A restart is needed only while running.
  const bool changed = captured != state_.capturedDisplayID || display != state_.preferredDisplayID;
  state_.preferredDisplayID = display;
  state_.capturedDisplayID = captured;
  return {.changed = changed, .needsRestart = changed && state_.running};
}

void FakeScreenStreamer::start() {
  record("start");
  std::lock_guard lock(mutex_);
  // A repeated start is recorded but keeps the generation and the still request as they are.
  if (state_.running) return;
  state_.running = true;
  state_.frameRequested = true;
  ++state_.generation;
}

void FakeScreenStreamer::stop() {
  record("stop");
  std::lock_guard lock(mutex_);
  // Unlike start(), this counts even when already stopped: start, stop, stop raises the generation
  // by 3.
  ++state_.generation;
  state_.running = false;
  state_.frameRequested = false;
}

bool FakeScreenStreamer::requestFrame() {
  record("requestFrame");
  std::lock_guard lock(mutex_);
  // A refused request stays in calls() but leaves no still pending.
  if (!state_.running) return false;
  state_.frameRequested = true;
  return true;
}

// This and the next four setters are only recorded; state() does not show them.
void FakeScreenStreamer::setWantedOutputs(bool video, bool jpeg) {
  record("setWantedOutputs", video, jpeg);
}

void FakeScreenStreamer::setDetailMode(bool enabled) { record("setDetailMode", enabled); }

void FakeScreenStreamer::setWantsAudio(bool enabled) { record("setWantsAudio", enabled); }

void FakeScreenStreamer::setQualityScale(double scale) { record("setQualityScale", scale); }

void FakeScreenStreamer::setCaptureFps(int framesPerSecond) {
  record("setCaptureFps", framesPerSecond);
}

void FakeScreenStreamer::setMainDisplayID(DisplayID display) {
  std::lock_guard lock(mutex_);
  // The captured display stays as it is until the next selectDisplay() without a display. After a
  // change from 1 to 2, that call captures 2.
  mainDisplayID_ = display;
}

void FakeScreenStreamer::emitFrame(std::vector<std::uint8_t> jpeg) {
  {
    // The lock ends before the callback runs, so the callback can call state() or requestFrame()
    // without deadlocking on mutex_.
    std::lock_guard lock(mutex_);
    state_.frameRequested = false;
  }
  if (onFrame_) onFrame_(std::move(jpeg));
}

void FakeScreenStreamer::grabNext() { record("grabNext"); }

std::optional<PointerLocation> FakeScreenStreamer::pointer() const {
  std::lock_guard lock(mutex_);
  return pointer_;
}

void FakeScreenStreamer::setPointer(std::optional<PointerLocation> location) {
  std::lock_guard lock(mutex_);
  pointer_ = location;
}

void FakeScreenStreamer::emitVideoBuffer(const PixelBuffer& frame,
                                         std::chrono::nanoseconds presentationTime) {
  if (onVideoBuffer_) onVideoBuffer_(frame, presentationTime);
}

void FakeScreenStreamer::emitAudio(const AudioSampleBuffer& audio) {
  if (onAudio_) onAudio_(audio);
}

void FakeScreenStreamer::emitLocalizedError(const LocalizedError& error) {
  if (onLocalizedError_) onLocalizedError_(error);
}

}  // namespace tovrane::test
