#pragma once

#include "stream/screen_video_encoder.h"

namespace tovrane {

// The video encoder of a build without video encoding: it keeps its settings and reports every
// frame it is given as a failure.
class UnavailableScreenVideoEncoder final : public ScreenVideoEncoder {
 public:
  void encode(const PixelBuffer& frame, std::chrono::nanoseconds presentationTime) override;
  void invalidate() override {}
  void requestKeyFrame() override {}
  bool replaceCodec(Codec codec) override;
  void setBitrate(int bitsPerSecond) override { bitrate_ = bitsPerSecond; }
  int bitrate() const override { return bitrate_; }
  void setFrameRate(int) override {}

 private:
  int bitrate_ = kInitialBitrate;
  Codec codec_ = Codec::h264;
};

}  // namespace tovrane
