/*
 * Chains Base64 decoding, image decoding in the claimed format and PNG encoding; a failure in the
 * first two ends the chain before the next step runs.
 */
#include "control/photo_decoding.h"

#include "base/base64.h"
#include "control/image_transcoder.h"

namespace tovrane {

std::optional<std::vector<std::uint8_t>> decodePhotoToPNG(std::string_view base64,
                                                          std::string_view format) {
  const auto bytes = base64DecodeStrict(base64);
  if (!bytes) return std::nullopt;
  const auto image = image_transcoder::decode(*bytes, format);
  if (!image) return std::nullopt;
  return image_transcoder::encode(*image, "png");
}

}  // namespace tovrane
