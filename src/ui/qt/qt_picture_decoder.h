#pragma once

#include "platform/picture_decoder.h"

namespace tovrane {

// Pictures through QImageReader: BMP and GIF are built into Qt, TIFF and WebP come with the
// image format plugins (qt6-image-formats-plugins). A GIF or animated WebP gives its first frame.
class QtPictureDecoder final : public PictureDecoder {
 public:
  bool decodes(std::string_view format) const override;
  std::optional<ClipboardImage> decode(std::span<const std::uint8_t> file, std::string_view format,
                                       std::size_t maxPixelBytes) const override;
};

}  // namespace tovrane
