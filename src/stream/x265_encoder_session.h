#pragma once

#include <memory>

#include "stream/encoder_session.h"

namespace tovrane {

// An HEVC session on libx265: "ultrafast" + "zerolatency", Main profile, length-prefixed NAL
// units with the parameter sets before every key frame, BT.709 video range, no worker pool, and
// a quantiser per picture that holds the average rate (PictureRateControl), which a new rate
// moves in place.
class X265EncoderSession final : public EncoderSession {
 public:
  static std::unique_ptr<X265EncoderSession> open(const EncoderSessionSettings& settings,
                                                  int& status);
  ~X265EncoderSession() override;

  int encode(const PixelBuffer& picture, std::int64_t presentationMs, bool forceKeyFrame,
             ScreenVideoEncoder::Output& output) override;
  void setBitrate(int bitsPerSecond) override;

 private:
  struct Library;
  explicit X265EncoderSession(std::unique_ptr<Library> library);
  std::unique_ptr<Library> library_;
};

}  // namespace tovrane
