#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/rgba_image.h"

namespace tovrane {

// A picture ready for the phone: the encoded bytes and the size they were encoded at.
struct EncodedPicture {
  std::string format;  // "png" or "jpeg"
  std::vector<std::uint8_t> data;
  int width = 0;
  int height = 0;
};

// Decoding, downscaling and encoding of clipboard pictures and phone photos. Pure computation:
// any thread.
namespace image_transcoder {

inline constexpr std::size_t kMaxPhotoBytes = 8'000'000;
inline constexpr int kMaxPhotoSide = 2048;
inline constexpr std::size_t kMaxPayloadBytes = 6'000'000;
inline constexpr int kJpegQuality = 88;
inline constexpr int kEdgeLadder[] = {2048, 1536, 1024, 640};

// A phone's photo: one PNG or JPEG image whose bytes really are of the claimed format, of 1 to
// 8,000,000 bytes and 1...2048 pixels a side. The size is read from the header before any pixel
// is decoded. None for anything else.
std::optional<RgbaImage> decode(std::span<const std::uint8_t> bytes, std::string_view format);

// The picture with its longest edge brought down to `edge`; the picture itself when it is not
// longer. Sides are truncated and kept at least 1. Lanczos on premultiplied pixels, so
// transparent neighbours lend no colour to the edges of what is drawn.
std::optional<RgbaImage> downscale(const RgbaImage& image, int edge);

// "png" gives PNG; any other format JPEG at quality 88 (alpha dropped).
std::optional<std::vector<std::uint8_t>> encode(const RgbaImage& image, std::string_view format);

// The clipboard picture for the phone: PNG when it has an alpha channel, else JPEG, at the first
// edge of the ladder whose encoding fits in `maxBytes`. None when even 640 does not fit.
std::optional<EncodedPicture> clipboardPayload(const RgbaImage& image, bool hasAlpha,
                                               std::size_t maxBytes = kMaxPayloadBytes);

}  // namespace image_transcoder
}  // namespace tovrane
