#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

namespace tovrane {

// A picture as 8-bit RGBA pixels, rows packed (no padding), alpha not premultiplied.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes

  bool valid() const {
    return width > 0 && height > 0 &&
           pixels.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  }
};

// How scaleRgba resamples: area averaging when shrinking and bicubic when growing, or Lanczos
// (sharper stills; the caller premultiplies alpha when edges must not bleed colour).
enum class ScaleFilter { areaOrBicubic, lanczos };

// The picture at another size (libswscale). None for an invalid picture or size.
std::optional<RgbaImage> scaleRgba(const RgbaImage& image, int width, int height,
                                   ScaleFilter filter = ScaleFilter::areaOrBicubic);

// The picture as a PNG file (libpng, 8-bit RGBA). None for an invalid picture.
std::optional<std::vector<std::uint8_t>> encodePng(const RgbaImage& image);

// A PNG file's picture, and whether its format has an alpha channel (a colour type with alpha,
// or a transparency chunk), however opaque its pixels are.
struct DecodedPng {
  RgbaImage image;
  bool hasAlpha = false;
};

// The PNG file's first image (libpng). None when it cannot be decoded, or when its RGBA pixels
// would take more than maxPixelBytes.
std::optional<DecodedPng> decodePng(std::span<const std::uint8_t> file, std::size_t maxPixelBytes);

// The picture as a baseline JPEG file with 4:2:0 chroma at the quality (1...100), alpha dropped
// (libjpeg-turbo). None for an invalid picture.
std::optional<std::vector<std::uint8_t>> encodeJpeg(const RgbaImage& image, int quality);

// The JPEG file's picture (libjpeg-turbo), opaque. None when it cannot be decoded, or when its
// header gives a side longer than maxSide or a size whose RGBA pixels would take more than
// maxPixelBytes.
std::optional<RgbaImage> decodeJpeg(std::span<const std::uint8_t> file, std::size_t maxPixelBytes,
                                    int maxSide = std::numeric_limits<int>::max());

}  // namespace tovrane
