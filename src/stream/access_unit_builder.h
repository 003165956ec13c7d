#pragma once

#include <cstddef>
#include <cstdint>

#include "stream/screen_video_encoder.h"

namespace tovrane {

// Collects the NAL units of one encoded picture into an Output: the parameter sets (H.264 types
// 7 and 8, HEVC 32, 33 and 34) go raw into sps/pps/vps, every other unit, SEI included, stays in
// the picture behind its 4-byte big-endian length.
class AccessUnitBuilder {
 public:
  AccessUnitBuilder(ScreenVideoEncoder::Output& output, bool hevc);
  // One NAL unit without start code or length prefix.
  void add(const std::uint8_t* unit, std::size_t size);

 private:
  ScreenVideoEncoder::Output& output_;
  const bool hevc_;
};

}  // namespace tovrane
