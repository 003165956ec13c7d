#pragma once

#include <mutex>

#include "stream/screen_video_encoder.h"
#include "support/neighbours/call_recorder.h"

namespace tovrane::test {

// Keeps the settings and the key-frame flag; encode records the frame and consumes a pending
// key-frame request ("key" or "delta" in the recorded call), as a real session would.
class FakeScreenVideoEncoder final : public ScreenVideoEncoder, public CallRecorder {
 public:
  FakeScreenVideoEncoder();

  void encode(const PixelBuffer& frame, std::chrono::nanoseconds presentationTime) override;
  void invalidate() override;
  void requestKeyFrame() override;
  bool replaceCodec(Codec codec) override;
  void setBitrate(int bitsPerSecond) override;
  int bitrate() const override;
  void setFrameRate(int framesPerSecond) override;

  bool forceKeyFrame() const;
  Codec codec() const;
  int frameRate() const;

  void emitOutput(const Output& output);
  void emitFailure(const std::string& failure);

 private:
  mutable std::mutex mutex_;
  bool forceKeyFrame_ = true;
  Codec codec_ = Codec::h264;
  int bitrate_ = kInitialBitrate;
  int frameRate_ = kInitialFrameRate;
};

}  // namespace tovrane::test
