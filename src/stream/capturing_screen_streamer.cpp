/*
 * Keeps one active screen capture and passes on its pictures, stills and sound. Calls change
 * state_ under stateLock_ and post the blocking work to controlQueue_, where startCapture,
 * reconfigure and updateAudio read the state again as it then stands. Frames and ends come back
 * from the capture with its id, and onFrame, makeStill and onEnd drop those whose id is not the
 * active one. The generation does the same for start tasks: a start, a stop and an interruption
 * raise it, so a task holding an older number gives up.
 */
#include "stream/capturing_screen_streamer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <type_traits>

#include "base/task_queue.h"
#include "base/utf8.h"

namespace tovrane {

namespace {

constexpr int kMinCaptureFps = 30;
constexpr int kMaxCaptureFps = 120;
constexpr double kMinLongEdge = 640;
constexpr double kCeiling = 1920;
constexpr double kDetailCeiling = 2880;
constexpr double kFloorLongEdge = 480;

// Below 3 becomes 2, anything else the largest even number not above it.
int evenSize(double value) {
  const auto size = static_cast<long long>(value);
  if (size < 3) return 2;
  return static_cast<int>(size - size % 2);
}

}  // namespace

CapturingScreenStreamer::CapturingScreenStreamer(ScreenCaptureSource& source,
                                                 TaskQueue& controlQueue, DisplayID mainDisplayID,
                                                 SystemAudioSource* audioSource)
    : source_(source),
      controlQueue_(controlQueue),
      audioSource_(audioSource),
      mainDisplayID_(mainDisplayID) {
  state_.capturedDisplayID = mainDisplayID;
}

CapturingScreenStreamer::~CapturingScreenStreamer() {
  std::vector<std::shared_ptr<ScreenCapture>> captures;
  {
    std::lock_guard lock(stateLock_);
    if (active_) captures.push_back(active_->capture);
    for (const auto& [id, capture] : pendingStarts_) captures.push_back(capture);
    active_.reset();
    pendingStarts_.clear();
  }
  // Outside the lock: a stop joins the capture's thread, and that thread may itself be waiting for
  // stateLock_ in onFrame.
  for (const auto& capture : captures) capture->stop();
  if (audioSource_ != nullptr) audioSource_->stop();
}

ScreenStreamer::State CapturingScreenStreamer::state() const {
  std::lock_guard lock(stateLock_);
  return state_;
}

// Only records the choice; a running capture keeps its display until the caller acts on
// needsRestart. Naming the main display explicitly counts as a change even when it is already
// captured: with main display 1 and no preference, selecting 1 leaves the target at 1 but turns
// the preference from nothing into 1.
ScreenStreamer::DisplaySelection CapturingScreenStreamer::selectDisplay(
    std::optional<DisplayID> display) {
  std::lock_guard lock(stateLock_);
  const DisplayID target = display.value_or(mainDisplayID_);
  const bool changed = target != state_.capturedDisplayID || display != state_.preferredDisplayID;
  state_.preferredDisplayID = display;
  state_.capturedDisplayID = target;
  return {.changed = changed, .needsRestart = changed && state_.running};
}

void CapturingScreenStreamer::setMainDisplayID(DisplayID display) {
  std::lock_guard lock(stateLock_);
  mainDisplayID_ = display;
}

void CapturingScreenStreamer::start() {
  std::int64_t generation;
  {
    std::lock_guard lock(stateLock_);
    if (state_.running) return;
    state_.running = true;
    state_.frameRequested = true;
    // The task carries the number of its own start, so a stop or another start that comes before
    // the queue reaches it makes it return without touching the newer state.
    generation = ++state_.generation;
  }
  controlQueue_.post([this, generation] { startCapture(generation); });
  scheduleAudioUpdate();
}

// Works in steps, because the calls into the source and the capture are made without the lock.
// After each of them the state may have moved on, so the running flag and the generation are
// compared again before anything is stored.
void CapturingScreenStreamer::startCapture(std::int64_t generation) {
  std::string error;
  const auto displays = source_.shareableDisplays(error);
  if (!displays) {
    failStart(generation, error);
    return;
  }
  DisplayInfo chosen;
  std::uint64_t id;
  CaptureSettings settings;
  {
    std::lock_guard lock(stateLock_);
    if (!state_.running || state_.generation != generation) return;
    const DisplayID target = state_.preferredDisplayID.value_or(mainDisplayID_);
    const auto find = [&](auto predicate) {
      return std::find_if(displays->begin(), displays->end(), predicate);
    };
    auto found = find([&](const DisplayInfo& d) { return d.id == target; });
    // The wanted display may have been unplugged: the main one is next, then the first in the
    // list, and only an empty list fails the start.
    if (found == displays->end()) found = find([&](const DisplayInfo& d) { return d.isMain; });
    if (found == displays->end()) found = displays->begin();
    if (found == displays->end()) {
      failStart(generation, std::string(kNoDisplay));
      return;
    }
    chosen = *found;
    // X11 has no scale factor: a point is a pixel.
    pointEdge_ = std::max(chosen.bounds.width, chosen.bounds.height);
    nativeEdge_ = pointEdge_;
    // makeConfiguration reads the two edges set just above and takes stateLock_ again, which works
    // only because the mutex is recursive.
    settings = makeConfiguration(chosen.bounds.width, chosen.bounds.height);
    id = nextCaptureID_++;
  }
  // The id is bound into both callbacks, so whatever a replaced capture still sends can be told
  // from the current one's.
  auto capture = source_.makeCapture(
      chosen.id, settings,
      [this, id](const I420Picture& picture, const BgrxImage& grab, std::chrono::nanoseconds time) {
        onFrame(id, picture, grab, time);
      },
      [this, id](const std::string& description) { onEnd(id, description); });
  {
    std::lock_guard lock(stateLock_);
    if (!state_.running || state_.generation != generation) return;
    state_.capturedDisplayID = chosen.id;
    // Registered before its start is called, so that frames arriving before the start returns
    // already belong to the active capture. The entry in pendingStarts_ tells stop() to leave this
    // capture to the present task.
    active_ = Capture{id, capture};
    pendingStarts_[id] = capture;
  }
  const bool started = capture->start(error);
  bool staleStart = false;
  {
    std::lock_guard lock(stateLock_);
    pendingStarts_.erase(id);
    if (!started) {
      failStart(generation, error);
      return;
    }
    // A stop() during the start found the capture pending and did not stop it, so this task has to
    // do it now. The stop itself waits until the lock is released.
    staleStart =
        !(state_.running && state_.generation == generation && active_ && active_->id == id);
  }
  if (staleStart) capture->stop();
}

// Turns the streamer idle and reports, but only for the current start: a stale one fails silently,
// since its error no longer concerns anybody. Callers may already hold stateLock_.
void CapturingScreenStreamer::failStart(std::int64_t generation, const std::string& description) {
  std::lock_guard lock(stateLock_);
  if (!state_.running || state_.generation != generation) return;
  state_.running = false;
  state_.frameRequested = false;
  active_.reset();
  scheduleAudioUpdate();
  reportError(kCaptureFailedPrefix, kCaptureFailedCode, description);
}

void CapturingScreenStreamer::stop() {
  std::shared_ptr<ScreenCapture> toStop;
  bool wasRunning;
  {
    std::lock_guard lock(stateLock_);
    // Raised even when idle; a start task still in the queue then no longer matches.
    ++state_.generation;
    wasRunning = state_.running;
    state_.running = false;
    state_.frameRequested = false;
    if (active_ && !pendingStarts_.contains(active_->id)) toStop = active_->capture;
    active_.reset();
  }
  // The task holds its own reference, so the capture lives until its stop has run, although
  // active_ has already let go of it.
  if (toStop) controlQueue_.post([toStop] { toStop->stop(); });
  // Every way out of running scheduled its own update; a stop of an idle streamer (each phone
  // leaving while nobody watches) need not wake the control queue.
  if (wasRunning) scheduleAudioUpdate();
}

bool CapturingScreenStreamer::isActive(std::uint64_t captureID) const {
  return state_.running && active_ && active_->id == captureID;
}

void CapturingScreenStreamer::onFrame(std::uint64_t captureID, const I420Picture& picture,
                                      const BgrxImage& grab,
                                      std::chrono::nanoseconds presentationTime) {
  bool wantsVideo = false;
  {
    std::lock_guard lock(stateLock_);
    // Only the decision is made under the lock. The video callback runs without it, so a slow
    // receiver does not block the other calls, and a frame already let through is still delivered
    // if a stop comes in between.
    if (isActive(captureID)) wantsVideo = wantsVideo_;
  }
  if (wantsVideo && onVideoBuffer_) onVideoBuffer_(picture, presentationTime);
  makeStill(captureID, grab);
}

void CapturingScreenStreamer::makeStill(std::uint64_t captureID, const BgrxImage& grab) {
  std::int64_t generation;
  {
    std::lock_guard lock(stateLock_);
    if (!isActive(captureID) || !state_.frameRequested || !wantsJPEG_) return;
    // The request is taken before the slow work. A requestFrame() that arrives while this still is
    // being made sets the flag again and gets a later frame of its own.
    state_.frameRequested = false;
    generation = state_.generation;
  }
  // From the grab, not the encoder's picture: that one is BT.709 video range at the video's
  // size, which a JPEG decoder would show washed out.
  std::optional<std::vector<std::uint8_t>> jpeg;
  {
    // A lock of its own, so that state calls need not wait for the scaling and compression.
    std::lock_guard making(stillMakerLock_);
    jpeg = stillMaker_.make(grab);
  }
  // The capture may have been stopped or replaced meanwhile, in which case the finished still is
  // dropped. The lock is held through the callback, so a stop cannot fall between this check and
  // the delivery.
  std::lock_guard lock(stateLock_);
  if (!isActive(captureID) || state_.generation != generation) return;
  if (!jpeg) {
    // The next complete frame is tried again; nothing is reported.
    state_.frameRequested = true;
    return;
  }
  if (onFrame_) onFrame_(std::move(*jpeg));
}

// Handles a capture that ended by itself. An end from a capture that stop() or a newer start has
// already replaced is ignored, so a deliberate stop reports no error.
void CapturingScreenStreamer::onEnd(std::uint64_t captureID, const std::string& description) {
  std::shared_ptr<ScreenCapture> ended;
  {
    std::lock_guard lock(stateLock_);
    if (!state_.running || !active_ || active_->id != captureID) return;
    ++state_.generation;
    state_.running = false;
    state_.frameRequested = false;
    ended = std::move(active_->capture);
    active_.reset();
    scheduleAudioUpdate();
    reportError(kInterruptedPrefix, kInterruptedCode, description);
  }
  // This runs on the capture's own thread, which its stop joins: the control queue releases it.
  controlQueue_.post([ended] { ended->stop(); });
}

void CapturingScreenStreamer::reportError(std::string_view prefix, std::string_view code,
                                          const std::string& detail) {
  if (!onLocalizedError_) return;
  onLocalizedError_(
      LocalizedError{.message = std::string(prefix) + detail,
                     .noticeCode = std::string(code),
                     .noticeArguments = {std::string(utf8::prefixBytes(detail, kMaxDetailBytes))}});
}

bool CapturingScreenStreamer::requestFrame() {
  std::lock_guard lock(stateLock_);
  if (!state_.running) return false;
  state_.frameRequested = true;
  return true;
}

void CapturingScreenStreamer::setWantedOutputs(bool video, bool jpeg) {
  std::lock_guard lock(stateLock_);
  wantsVideo_ = video;
  wantsJPEG_ = jpeg;
}

// Stores a setting and reconfigures only if the value differs and a capture is active. An idle
// streamer just remembers it, and the next startCapture reads it through makeConfiguration.
template <class T>
void CapturingScreenStreamer::storeSetting(T& field, T value) {
  {
    std::lock_guard lock(stateLock_);
    if constexpr (std::is_floating_point_v<T>) {
      if (!std::isnan(value) && field == value) return;
    } else {
      if (field == value) return;
    }
    field = value;
    if (!state_.running || !active_) return;
  }
  scheduleReconfigure();
}

void CapturingScreenStreamer::setDetailMode(bool enabled) { storeSetting(detailMode_, enabled); }
void CapturingScreenStreamer::setWantsAudio(bool enabled) {
  {
    std::lock_guard lock(stateLock_);
    if (wantsAudio_ == enabled) return;
    wantsAudio_ = enabled;
  }
  scheduleAudioUpdate();
}

void CapturingScreenStreamer::scheduleAudioUpdate() {
  if (audioSource_ != nullptr) controlQueue_.post([this] { updateAudio(); });
}

// Compares what is wanted now with what is being recorded, instead of obeying a particular start
// or stop. Several queued updates are therefore harmless: the first one does the work and the rest
// find nothing to change. recordingAudio_ needs no lock, as only the control queue uses it.
void CapturingScreenStreamer::updateAudio() {
  bool wanted;
  std::int64_t generation;
  {
    std::lock_guard lock(stateLock_);
    wanted = state_.running && wantsAudio_;
    generation = state_.generation;
  }
  if (!wanted) {
    if (recordingAudio_) audioSource_->stop();
    recordingAudio_ = false;
    return;
  }
  if (recordingAudio_) return;
  std::string error;
  recordingAudio_ =
      audioSource_->start([this](const AudioSamples& samples) { onAudioSamples(samples); }, error);
  // Video goes on without sound: a desktop without a sound server still shows its screen.
  if (!recordingAudio_ && silentGeneration_ != generation) {
    silentGeneration_ = generation;
    std::fprintf(stderr, "tovrane: the screen goes without the desktop's sound: %s\n",
                 error.c_str());
  }
}

void CapturingScreenStreamer::onAudioSamples(const AudioSamples& samples) {
  bool deliver;
  {
    std::lock_guard lock(stateLock_);
    // The recording runs on until the control queue reaches updateAudio, so samples that arrive
    // after a stop are dropped here.
    deliver = state_.running && wantsAudio_;
  }
  if (deliver && onAudio_) onAudio_(samples);
}
void CapturingScreenStreamer::setQualityScale(double scale) { storeSetting(qualityScale_, scale); }
void CapturingScreenStreamer::setCaptureFps(int framesPerSecond) {
  // Clamped before the comparison: 15 is stored as 30 and 240 as 120, so going from 120 to 240
  // causes no reconfiguration.
  storeSetting(captureFps_, std::clamp(framesPerSecond, kMinCaptureFps, kMaxCaptureFps));
}

int CapturingScreenStreamer::captureFps() const {
  std::lock_guard lock(stateLock_);
  return captureFps_;
}

bool CapturingScreenStreamer::hasPendingStart() const {
  std::lock_guard lock(stateLock_);
  return !pendingStarts_.empty();
}

void CapturingScreenStreamer::scheduleReconfigure() {
  controlQueue_.post([this] { reconfigure(); });
}

// Reads the settings when it runs, so the last of several queued changes wins. Without a display
// list the capture simply keeps its present settings.
void CapturingScreenStreamer::reconfigure() {
  std::string ignored;
  const auto displays = source_.shareableDisplays(ignored);
  if (!displays || displays->empty()) return;
  std::shared_ptr<ScreenCapture> capture;
  CaptureSettings settings;
  {
    std::lock_guard lock(stateLock_);
    if (!state_.running || !active_) return;
    auto found = std::find_if(displays->begin(), displays->end(), [&](const DisplayInfo& d) {
      return d.id == state_.capturedDisplayID;
    });
    if (found == displays->end()) found = displays->begin();
    settings = makeConfiguration(found->bounds.width, found->bounds.height);
    capture = active_->capture;
  }
  capture->update(settings);
}

void CapturingScreenStreamer::grabNext() {
  // The shared pointer is copied under the lock and used after it, which keeps the capture alive
  // even if a stop drops active_ in between.
  std::shared_ptr<ScreenCapture> capture;
  {
    std::lock_guard lock(stateLock_);
    if (state_.running && active_) capture = active_->capture;
  }
  if (capture) capture->grabNext();
}

std::optional<PointerLocation> CapturingScreenStreamer::pointer() const {
  std::shared_ptr<ScreenCapture> capture;
  {
    std::lock_guard lock(stateLock_);
    if (active_) capture = active_->capture;
  }
  return capture ? capture->pointer() : std::nullopt;
}

// Chooses the long edge, then scales both sides by one factor to keep the aspect ratio. At quality
// 1.0 a 3840×2160 display gives 1920 / 3840 = 0.5 and so 1920×1080, or 2880×1620 in detail mode. A
// 320×240 display is enlarged to 640×480.
CaptureSettings CapturingScreenStreamer::makeConfiguration(double width, double height) const {
  std::lock_guard lock(stateLock_);
  const double ceiling = detailMode_ ? kDetailCeiling : kCeiling;
  double longEdge;
  if (nativeEdge_ <= kMinLongEdge) {
    longEdge = kMinLongEdge * qualityScale_;
  } else if (nativeEdge_ < ceiling) {
    longEdge = nativeEdge_ * qualityScale_;
  } else {
    longEdge = ceiling * qualityScale_;
  }
  // The floor applies after the quality scale: 3840×2160 at 0.125 would come to a long edge of
  // 240, is raised to 480 and gives 480×270. The lower bound of 1 keeps an edge of zero from
  // dividing.
  const double factor = std::max(longEdge, kFloorLongEdge) / std::max(pointEdge_, 1.0);
  return CaptureSettings{.width = evenSize(width * factor),
                         .height = evenSize(height * factor),
                         .framesPerSecond = captureFps_};
}

}  // namespace tovrane
