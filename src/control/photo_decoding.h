#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tovrane {

// A phone's photo, sent as the Base64 of a PNG or JPEG file, made into the PNG file the
// clipboard gets: strictly decoded Base64 (no whitespace), the transcoder's checks of the
// claimed format, the byte count and the size, then PNG. None when any step fails. Slow for a
// large photo: never on the main queue or the host queue.
std::optional<std::vector<std::uint8_t>> decodePhotoToPNG(std::string_view base64,
                                                          std::string_view format);

}  // namespace tovrane
