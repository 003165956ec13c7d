#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/clipboard.h"

namespace tovrane {

// Decodes picture files of the formats the clipboard may hold beyond PNG and JPEG ("bmp", "gif",
// "tiff", "webp"). Any thread; several at once.
class PictureDecoder {
 public:
  virtual ~PictureDecoder() = default;

  // Whether files of the format (a lower-case name as above) can be decoded here.
  virtual bool decodes(std::string_view format) const = 0;
  // The file's first picture, and whether the format it is stored in has an alpha channel. None
  // when it cannot be decoded as the format, or when its RGBA pixels would take more than
  // maxPixelBytes (known from the header, before they are decoded).
  virtual std::optional<ClipboardImage> decode(std::span<const std::uint8_t> file,
                                               std::string_view format,
                                               std::size_t maxPixelBytes) const = 0;
};

}  // namespace tovrane
