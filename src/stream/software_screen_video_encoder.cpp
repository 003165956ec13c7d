/*
 * Carries each frame from the calling thread to a worker and hands the encoded result to a
 * callback on that worker. run() takes the waiting frame together with a snapshot of the settings,
 * then encodeOne() has ensureSession() keep or replace the library session before encoding. The
 * lock covers only the exchange of fields, never library work or callbacks, so callers do not wait
 * for an encode. Failures pass through fail(), which leaves no session behind, and the next frame
 * opens a fresh one.
 */
#include "stream/software_screen_video_encoder.h"

#include <malloc.h>
#include <pthread.h>

#include <algorithm>
#include <string>

#include "stream/x264_encoder_session.h"
#include "stream/x265_encoder_session.h"

namespace tovrane {

std::unique_ptr<EncoderSession> openSoftwareEncoderSession(const EncoderSessionSettings& settings,
                                                           int& status) {
  if (settings.codec == ScreenVideoEncoder::Codec::hevc) {
    return X265EncoderSession::open(settings, status);
  }
  return X264EncoderSession::open(settings, status);
}

SoftwareScreenVideoEncoder::SoftwareScreenVideoEncoder(EncoderSessionFactory sessions)
    : sessions_(std::move(sessions)) {
  thread_ = std::thread([this] {
    // Linux accepts at most 15 characters here and refuses a longer name; this one has 14.
    pthread_setname_np(pthread_self(), "tovrane.encode");
    run();
  });
}

SoftwareScreenVideoEncoder::~SoftwareScreenVideoEncoder() { stop(); }

// Must not be called from the output or failure callback: both run on the encoder thread, which
// would then join itself.
void SoftwareScreenVideoEncoder::stop() {
  {
    std::lock_guard lock(lock_);
    stopping_ = true;
    slot_.reset();
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void SoftwareScreenVideoEncoder::encode(const PixelBuffer& frame,
                                        std::chrono::nanoseconds presentationTime) {
  {
    std::lock_guard lock(lock_);
    if (stopping_) return;
    // Requests such as a forced key frame live outside the slot, so replacing a waiting frame does
    // not lose them.
    slot_ = Pending{frame, presentationTime};
  }
  wake_.notify_one();
}

void SoftwareScreenVideoEncoder::invalidate() {
  {
    std::lock_guard lock(lock_);
    ++generation_;
    forceKeyFrame_ = true;
  }
  // The thread closes the session now, not at the next frame, which may never come.
  wake_.notify_one();
}

void SoftwareScreenVideoEncoder::requestKeyFrame() {
  std::lock_guard lock(lock_);
  forceKeyFrame_ = true;
}

bool SoftwareScreenVideoEncoder::replaceCodec(Codec codec) {
  std::lock_guard lock(lock_);
  const bool changed = codec != codec_;
  codec_ = codec;
  return changed;
}

void SoftwareScreenVideoEncoder::setBitrate(int bitsPerSecond) {
  std::lock_guard lock(lock_);
  // The ceiling is that of the current frame rate: 14,000,000 asked at 60 frames/s is stored as
  // 12,000,000, and a later rise to 120 does not bring the rest back.
  const int value = clampedBitrate(bitsPerSecond, frameRate_);
  if (value == bitrate_) return;
  bitrate_ = value;
  bitrateChanged_ = true;
}

int SoftwareScreenVideoEncoder::bitrate() const {
  std::lock_guard lock(lock_);
  return bitrate_;
}

void SoftwareScreenVideoEncoder::setFrameRate(int framesPerSecond) {
  std::lock_guard lock(lock_);
  const int value = std::clamp(framesPerSecond, kMinFrameRate, kMaxFrameRate);
  // The lowered ceiling reaches the session with its next rate change or the next session.
  bitrate_ = std::min(bitrate_, value > 60 ? kMaxHighRateBitrate : kMaxBitrate);
  if (value == frameRate_) return;
  frameRate_ = value;
  // Comparing rates in ensureSession() would miss a change from 60 to 30 and back between two
  // frames; the flag does not.
  sessionOutdated_ = true;
}

int SoftwareScreenVideoEncoder::frameRate() const {
  std::lock_guard lock(lock_);
  return frameRate_;
}

void SoftwareScreenVideoEncoder::run() {
  std::unique_lock lock(lock_);
  while (true) {
    const auto outdated = [&] { return session_ && sessionGeneration_ != generation_; };
    wake_.wait(lock, [&] { return stopping_ || slot_.has_value() || outdated(); });
    if (stopping_) break;
    // Without a frame, only an outdated session can have ended the wait. It is closed unlocked, as
    // callers need the lock meanwhile; once it is gone the wait condition is false again and the
    // loop sleeps.
    if (!slot_) {
      lock.unlock();
      closeSession();
      lock.lock();
      continue;
    }
    const Pending pending = std::move(*slot_);
    slot_.reset();
    // Flags are copied and cleared under one hold of the lock, so a request that arrives during
    // the encode counts for the next frame instead of being wiped.
    Snapshot snapshot{.forceKeyFrame = forceKeyFrame_,
                      .settings = {.codec = codec_,
                                   .width = pending.frame.width,
                                   .height = pending.frame.height,
                                   .bitrate = bitrate_,
                                   .frameRate = frameRate_},
                      .bitrateChanged = bitrateChanged_,
                      .sessionOutdated = sessionOutdated_,
                      .generation = generation_};
    forceKeyFrame_ = false;
    bitrateChanged_ = false;
    sessionOutdated_ = false;
    lock.unlock();
    encodeOne(pending, snapshot);
    lock.lock();
  }
  lock.unlock();
  closeSession();
}

void SoftwareScreenVideoEncoder::closeSession() {
  if (!session_) return;
  session_.reset();
  // The libraries' picture buffers were freed into the C heap, which would otherwise keep them
  // for the next stream.
  malloc_trim(0);
}

bool SoftwareScreenVideoEncoder::ensureSession(const Snapshot& snapshot) {
  const EncoderSessionSettings& wanted = snapshot.settings;
  // The bitrate is left out on purpose: a differing one is applied to the live session, while a
  // new session receives it in its settings.
  const bool fits =
      session_ && sessionGeneration_ == snapshot.generation && !snapshot.sessionOutdated &&
      sessionSettings_.codec == wanted.codec && sessionSettings_.width == wanted.width &&
      sessionSettings_.height == wanted.height && sessionSettings_.frameRate == wanted.frameRate;
  if (fits) {
    if (snapshot.bitrateChanged) session_->setBitrate(wanted.bitrate);
    return false;
  }
  closeSession();
  int status = 0;
  session_ = sessions_(wanted, status);
  if (!session_) {
    fail("H.264 session ", status);
    return false;
  }
  sessionSettings_ = wanted;
  // Takes the snapshot's generation, not the current one: if invalidate() ran while the session
  // was opening, the session already counts as outdated and is closed or replaced.
  sessionGeneration_ = snapshot.generation;
  return true;
}

// Call without the lock held, since the mutex is not recursive. Closing the session also makes up
// for the flags run() has already cleared: the next one opens with the current settings and a key
// frame.
void SoftwareScreenVideoEncoder::fail(const std::string& what, int status) {
  closeSession();
  {
    std::lock_guard lock(lock_);
    forceKeyFrame_ = true;
  }
  if (onFailure_) onFailure_(what + std::to_string(status));
}

void SoftwareScreenVideoEncoder::encodeOne(const Pending& pending, const Snapshot& snapshot) {
  if (!pending.frame.isComplete()) {
    fail("H.264 submit ", -1);
    return;
  }
  const bool newSession = ensureSession(snapshot);
  if (!session_) return;
  const std::int64_t presentationMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(pending.presentationTime).count();
  // With the last key frame at 1000 ms, a frame at 4000 ms is due and one at 3999 ms is not.
  // Before the first key frame comes out, every frame is due.
  const bool keyFrameDue =
      !lastKeyFrameMs_ || presentationMs - *lastKeyFrameMs_ >= kMaxKeyFrameIntervalMs;
  // The libraries want rising time stamps; a re-encode may be stamped before a captured frame.
  const std::int64_t libraryPts =
      lastLibraryPts_ ? std::max(presentationMs, *lastLibraryPts_ + 1) : presentationMs;
  lastLibraryPts_ = libraryPts;

  Output output;
  const int status = session_->encode(pending.frame, libraryPts,
                                      newSession || snapshot.forceKeyFrame || keyFrameDue, output);
  if (status < 0) {
    fail("H.264 encode ", status);
    return;
  }
  if (output.avcc.empty()) return;
  if (output.keyFrame) {
    lastKeyFrameMs_ = presentationMs;
    const bool complete =
        !output.sps.empty() && !output.pps.empty() && (!output.hevc || !output.vps.empty());
    if (!complete) return;
  } else {
    output.vps.clear();
    output.sps.clear();
    output.pps.clear();
  }
  output.presentationMs = static_cast<std::uint32_t>(presentationMs);
  {
    std::lock_guard lock(lock_);
    // invalidate() may have run during the encode; this frame then belongs to the dropped stream
    // and is withheld. The lock is released before the callback, which may therefore call the
    // setters.
    if (generation_ != snapshot.generation) return;
  }
  if (onOutput_) onOutput_(output);
}

}  // namespace tovrane
