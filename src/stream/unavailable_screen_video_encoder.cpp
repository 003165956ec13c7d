/*
 * Fails each submitted frame at once on the caller's thread and remembers the codec only to tell
 * whether a replacement differs.
 */
#include "stream/unavailable_screen_video_encoder.h"

namespace tovrane {

void UnavailableScreenVideoEncoder::encode(const PixelBuffer&, std::chrono::nanoseconds) {
  if (onFailure_) onFailure_("video encoding is not available in this version");
}

bool UnavailableScreenVideoEncoder::replaceCodec(Codec codec) {
  const bool changed = codec != codec_;
  codec_ = codec;
  return changed;
}

}  // namespace tovrane
