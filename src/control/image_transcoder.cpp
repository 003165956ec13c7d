#include "control/image_transcoder.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tovrane::image_transcoder {
namespace {

constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 0x50, 0x4E, 0x47,
                                                       0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::array<std::uint8_t, 3> kJpegSignature = {0xFF, 0xD8, 0xFF};

bool startsWith(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

std::uint32_t bigEndian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

bool sideInRange(std::uint64_t side) { return side >= 1 && side <= kMaxPhotoSide; }

// Walks the chunks before the pixel data: IHDR must come first with a size in range, and an
// animation control chunk announcing several frames makes it more than one image (libpng has no
// APNG support of its own, so it would silently show the first frame).
bool pngHeaderAcceptable(std::span<const std::uint8_t> bytes) {
  std::size_t at = kPngSignature.size();
  bool first = true;
  while (at + 8 <= bytes.size()) {
    const std::uint32_t length = bigEndian32(&bytes[at]);
    const std::uint8_t* type = &bytes[at + 4];
    if (length > bytes.size() - at - 8) return false;
    const std::uint8_t* data = &bytes[at + 8];
    if (first) {
      if (std::memcmp(type, "IHDR", 4) != 0 || length < 8) return false;
      if (!sideInRange(bigEndian32(data)) || !sideInRange(bigEndian32(data + 4))) return false;
      first = false;
    } else if (std::memcmp(type, "acTL", 4) == 0) {
      if (length < 4 || bigEndian32(data) > 1) return false;
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      return true;
    }
    at += 8 + std::size_t{length} + 4;  // length, type, data, CRC
  }
  return false;
}

std::optional<RgbaImage> decodePng(std::span<const std::uint8_t> bytes) {
  if (!pngHeaderAcceptable(bytes)) return std::nullopt;
  // The header check has bounded the sides already.
  auto decoded = tovrane::decodePng(bytes, SIZE_MAX);
  if (!decoded) return std::nullopt;
  return std::move(decoded->image);
}

std::optional<RgbaImage> decodeJpeg(std::span<const std::uint8_t> bytes) {
  // The sides are checked from the header before any pixel is decoded.
  return tovrane::decodeJpeg(bytes, SIZE_MAX, kMaxPhotoSide);
}

void premultiply(std::vector<std::uint8_t>& pixels) {
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
    const unsigned alpha = pixels[i + 3];
    for (std::size_t c = 0; c < 3; ++c) pixels[i + c] = (pixels[i + c] * alpha + 127) / 255;
  }
}

void unpremultiply(std::vector<std::uint8_t>& pixels) {
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
    const unsigned alpha = pixels[i + 3];
    if (alpha == 0 || alpha == 255) continue;
    for (std::size_t c = 0; c < 3; ++c) {
      pixels[i + c] =
          static_cast<std::uint8_t>(std::min(255u, (pixels[i + c] * 255 + alpha / 2) / alpha));
    }
  }
}

}  // namespace

std::optional<RgbaImage> decode(std::span<const std::uint8_t> bytes, std::string_view format) {
  if (bytes.empty() || bytes.size() > kMaxPhotoBytes) return std::nullopt;
  if (format == "png") {
    if (!startsWith(bytes, kPngSignature)) return std::nullopt;
    return decodePng(bytes);
  }
  if (format == "jpeg") {
    if (!startsWith(bytes, kJpegSignature)) return std::nullopt;
    return decodeJpeg(bytes);
  }
  return std::nullopt;
}

std::optional<RgbaImage> downscale(const RgbaImage& image, int edge) {
  const int longest = std::max(image.width, image.height);
  if (longest < 1 || !image.valid()) return std::nullopt;
  if (edge >= longest) return image;
  const double scale = static_cast<double>(edge) / longest;
  const int width = std::max(1, static_cast<int>(image.width * scale));
  const int height = std::max(1, static_cast<int>(image.height * scale));
  RgbaImage premultiplied = image;
  premultiply(premultiplied.pixels);
  auto scaled = scaleRgba(premultiplied, width, height, ScaleFilter::lanczos);
  if (scaled) unpremultiply(scaled->pixels);
  return scaled;
}

std::optional<std::vector<std::uint8_t>> encode(const RgbaImage& image, std::string_view format) {
  if (format == "png") return encodePng(image);
  return encodeJpeg(image, kJpegQuality);
}

std::optional<EncodedPicture> clipboardPayload(const RgbaImage& image, bool hasAlpha,
                                               std::size_t maxBytes) {
  const std::string format = hasAlpha ? "png" : "jpeg";
  for (const int edge : kEdgeLadder) {
    auto scaled = downscale(image, edge);
    if (!scaled) return std::nullopt;
    auto data = encode(*scaled, format);
    if (!data) return std::nullopt;
    if (data->size() <= maxBytes) {
      return EncodedPicture{format, std::move(*data), scaled->width, scaled->height};
    }
  }
  return std::nullopt;
}

}  // namespace tovrane::image_transcoder
