/*
 * Simulates encoder settings and key-frame requests without compressing anything. invalidate() and
 * requestKeyFrame() both set one flag, which the next encode() takes; outputs and failures reach
 * the callbacks only through the emit calls.
 */
#include "support/neighbours/fake_screen_video_encoder.h"

namespace tovrane::test {
namespace {

std::string_view codecName(ScreenVideoEncoder::Codec codec) {
  return codec == ScreenVideoEncoder::Codec::hevc ? "hevc" : "h264";
}

}  // namespace

FakeScreenVideoEncoder::FakeScreenVideoEncoder() : CallRecorder("videoEncoder") {}

void FakeScreenVideoEncoder::encode(const PixelBuffer& frame,
                                    std::chrono::nanoseconds presentationTime) {
  bool keyFrame = false;
  {
    std::lock_guard lock(mutex_);
    // Read and cleared under one lock, so a single encode takes each request. The flag starts
    // true, which makes the first frame a key frame.
    keyFrame = forceKeyFrame_;
    forceKeyFrame_ = false;
  }
  // A 1280x720 frame at 33333333 ns reads "encode(1280x720, 33, key)" when a request was pending;
  // the cast drops the fraction of a millisecond.
  record("encode", std::to_string(frame.width) + "x" + std::to_string(frame.height),
         std::chrono::duration_cast<std::chrono::milliseconds>(presentationTime).count(),
         keyFrame ? "key" : "delta");
}

void FakeScreenVideoEncoder::invalidate() {
  record("invalidate");
  std::lock_guard lock(mutex_);
  forceKeyFrame_ = true;
}

void FakeScreenVideoEncoder::requestKeyFrame() {
  record("requestKeyFrame");
  std::lock_guard lock(mutex_);
  forceKeyFrame_ = true;
}

bool FakeScreenVideoEncoder::replaceCodec(Codec codec) {
  record("replaceCodec", codecName(codec));
  std::lock_guard lock(mutex_);
  // Returns false for the codec already in use. A change does not set the key-frame flag; that
  // takes invalidate() or requestKeyFrame().
  const bool changed = codec != codec_;
  codec_ = codec;
  return changed;
}

void FakeScreenVideoEncoder::setBitrate(int bitsPerSecond) {
  record("setBitrate", bitsPerSecond);
  std::lock_guard lock(mutex_);
  // The recorded call keeps the requested value, while bitrate() returns the clamped one. The
  // clamp uses the frame rate of this moment, and a later setFrameRate() does not recompute it.
  bitrate_ = clampedBitrate(bitsPerSecond, frameRate_);
}

int FakeScreenVideoEncoder::bitrate() const {
  std::lock_guard lock(mutex_);
  return bitrate_;
}

void FakeScreenVideoEncoder::setFrameRate(int framesPerSecond) {
  record("setFrameRate", framesPerSecond);
  std::lock_guard lock(mutex_);
  frameRate_ = framesPerSecond;
}

bool FakeScreenVideoEncoder::forceKeyFrame() const {
  std::lock_guard lock(mutex_);
  return forceKeyFrame_;
}

ScreenVideoEncoder::Codec FakeScreenVideoEncoder::codec() const {
  std::lock_guard lock(mutex_);
  return codec_;
}

int FakeScreenVideoEncoder::frameRate() const {
  std::lock_guard lock(mutex_);
  return frameRate_;
}

void FakeScreenVideoEncoder::emitOutput(const Output& output) {
  // Runs on the caller's thread without mutex_, so the callback may call back into the encoder.
  if (onOutput_) onOutput_(output);
}

void FakeScreenVideoEncoder::emitFailure(const std::string& failure) {
  if (onFailure_) onFailure_(failure);
}

}  // namespace tovrane::test
