/*
 * Decodes a picture file held in memory into tightly packed RGBA rows, within the caller's limit
 * on pixel bytes. decode checks the size the reader reports, lets Qt read under an allocation
 * limit, then checks the decoded size again. A picture that cannot be read or does not fit gives
 * nullopt.
 */
#include "ui/qt/qt_picture_decoder.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace tovrane {

namespace {

QByteArray formatName(std::string_view format) {
  return QByteArray(format.data(), static_cast<qsizetype>(format.size()));
}

// Four bytes per pixel: 1000 by 500 needs 2,000,000. Even two sides of INT_MAX stay below 2^64, so
// the product cannot wrap for QImage sizes.
bool fits(qint64 width, qint64 height, std::size_t maxPixelBytes) {
  return width > 0 && height > 0 &&
         static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4 <=
             maxPixelBytes;
}

}  // namespace

bool QtPictureDecoder::decodes(std::string_view format) const {
  return QImageReader::supportedImageFormats().contains(formatName(format));
}

std::optional<ClipboardImage> QtPictureDecoder::decode(std::span<const std::uint8_t> file,
                                                       std::string_view format,
                                                       std::size_t maxPixelBytes) const {
  QBuffer buffer;
  buffer.setData(QByteArray::fromRawData(reinterpret_cast<const char*>(file.data()),
                                         static_cast<qsizetype>(file.size())));
  if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
  QImageReader reader(&buffer, formatName(format));
  // Only the named format's reader: bytes of another format are not this picture.
  reader.setAutoDetectImageFormat(false);
  // Qt's own bound on a decoded picture, in MiB, made ours.
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  // Rounded up, so a small non-zero limit becomes 1 MiB rather than 0, which Qt takes as no limit;
  // fits does the exact check.
  reader.setAllocationLimit(
      static_cast<int>(std::min<std::size_t>((maxPixelBytes + kMiB - 1) / kMiB, INT_MAX)));
  // A format that cannot tell its size before decoding gives an invalid one and is checked only
  // after the read.
  if (const QSize size = reader.size();
      size.isValid() && !fits(size.width(), size.height(), maxPixelBytes)) {
    return std::nullopt;
  }
  QImage image;
  if (!reader.read(&image) || !fits(image.width(), image.height(), maxPixelBytes)) {
    return std::nullopt;
  }
  // Alpha is asked of the image as read, because Format_RGBA8888 has an alpha channel whatever the
  // source had.
  ClipboardImage picture{image.width(), image.height(), {}, image.hasAlphaChannel()};
  const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
  if (rgba.isNull()) return std::nullopt;
  const auto rowBytes = static_cast<std::size_t>(picture.width) * 4;
  picture.rgba.resize(rowBytes * static_cast<std::size_t>(picture.height));
  for (int y = 0; y < picture.height; ++y) {
    std::memcpy(picture.rgba.data() + rowBytes * static_cast<std::size_t>(y), rgba.constScanLine(y),
                rowBytes);
  }
  return picture;
}

}  // namespace tovrane
