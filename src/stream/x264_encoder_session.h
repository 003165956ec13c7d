#pragma once

#include <memory>

#include "stream/encoder_session.h"

namespace tovrane {

// An H.264 session on libx264: "superfast" + "zerolatency" (no B-frames, no lookahead, sliced
// threads), High profile, length-prefixed NAL units with the parameter sets before every key
// frame, BT.709 video range, and an average rate with a VBV of one second at that rate.
class X264EncoderSession final : public EncoderSession {
 public:
  // Nothing, with a negative status, when x264 refuses the settings.
  static std::unique_ptr<X264EncoderSession> open(const EncoderSessionSettings& settings,
                                                  int& status);
  ~X264EncoderSession() override;

  int encode(const PixelBuffer& picture, std::int64_t presentationMs, bool forceKeyFrame,
             ScreenVideoEncoder::Output& output) override;
  void setBitrate(int bitsPerSecond) override;

 private:
  struct Library;
  explicit X264EncoderSession(std::unique_ptr<Library> library);
  std::unique_ptr<Library> library_;
};

}  // namespace tovrane
