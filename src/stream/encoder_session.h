#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "stream/pixel_buffer.h"
#include "stream/screen_video_encoder.h"

namespace tovrane {

// ITU-R BT.709 as the VUI's colour primaries, transfer and matrix code.
inline constexpr int kVuiBt709 = 1;

// What one encoder session is made for; any change of it but the bitrate needs a new session.
struct EncoderSessionSettings {
  ScreenVideoEncoder::Codec codec = ScreenVideoEncoder::Codec::h264;
  int width = 0;
  int height = 0;
  int bitrate = ScreenVideoEncoder::kInitialBitrate;
  int frameRate = ScreenVideoEncoder::kInitialFrameRate;
};

// One open x264 or x265 encoder. Used by the encoder thread alone: no call may overlap another.
class EncoderSession {
 public:
  virtual ~EncoderSession() = default;

  // Encodes one picture (a key frame when forced) with the given presentation time in
  // milliseconds. Returns 0 and fills `output` (whose picture may stay empty when the library
  // held the frame back), or the library's negative status.
  virtual int encode(const PixelBuffer& picture, std::int64_t presentationMs, bool forceKeyFrame,
                     ScreenVideoEncoder::Output& output) = 0;
  // Moves the rate of the live session from its next picture on.
  virtual void setBitrate(int bitsPerSecond) = 0;
};

// Opens a session, or returns nothing with the library's status.
using EncoderSessionFactory =
    std::function<std::unique_ptr<EncoderSession>(const EncoderSessionSettings&, int& status)>;

// The x264 session for H.264, the x265 session for HEVC.
std::unique_ptr<EncoderSession> openSoftwareEncoderSession(const EncoderSessionSettings& settings,
                                                           int& status);

}  // namespace tovrane
