/*
 * Resizes RGBA pictures and converts them to and from PNG and JPEG files held in memory. libpng is
 * called directly, while libswscale and libjpeg-turbo are reached through function tables that can
 * be null, in which case the caller gets nothing. Each conversion checks its picture, or the size
 * in the file's header, before it allocates the target buffer. The result is either complete or
 * absent: a partly filled buffer is dropped when a library reports failure.
 */
#include "platform/linux/rgba_image.h"

#include <png.h>

#include <csetjmp>
#include <memory>

#include "base/ffmpeg_functions.h"
#include "base/image_functions.h"

namespace tovrane {

std::optional<RgbaImage> scaleRgba(const RgbaImage& image, int width, int height,
                                   ScaleFilter filter) {
  if (!image.valid() || width <= 0 || height <= 0) return std::nullopt;
  const FfmpegFunctions* ff = ffmpegFunctions();
  if (ff == nullptr) return std::nullopt;
  // Growing on one side is enough to count as growing: 200 x 100 to 100 x 150 takes bicubic. An
  // unchanged size counts as shrinking.
  const bool shrinking = width <= image.width && height <= image.height;
  const int flags = filter == ScaleFilter::lanczos
                        ? SWS_LANCZOS | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT
                        : (shrinking ? SWS_AREA : SWS_BICUBIC);
  SwsContext* context = ff->swsGetContext(image.width, image.height, AV_PIX_FMT_RGBA, width, height,
                                          AV_PIX_FMT_RGBA, flags, nullptr, nullptr, nullptr);
  if (context == nullptr) return std::nullopt;
  // The cast comes first so that the whole product is computed as std::size_t: 30000 x 30000 x 4
  // is 3,600,000,000, too much for a 32-bit int.
  RgbaImage scaled{width, height,
                   std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
  const std::uint8_t* source[] = {image.pixels.data()};
  const int sourceStride[] = {image.width * 4};
  std::uint8_t* target[] = {scaled.pixels.data()};
  const int targetStride[] = {width * 4};
  const int rows =
      ff->swsScale(context, source, sourceStride, 0, image.height, target, targetStride);
  // Freed before the result is checked, so that both outcomes release the context.
  ff->swsFreeContext(context);
  // swsScale returns the number of rows it wrote; fewer than the full height, or a negative error,
  // means the picture is incomplete.
  if (rows != height) return std::nullopt;
  return scaled;
}

std::optional<DecodedPng> decodePng(std::span<const std::uint8_t> file, std::size_t maxPixelBytes) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  // Reads only the header, so the size is known before memory is spent on pixels. On failure
  // libpng has already released its own state.
  if (!png_image_begin_read_from_memory(&png, file.data(), file.size())) return std::nullopt;
  // Must come before the next assignment, which replaces the file's format with the wanted output
  // format and would lose the answer.
  const bool hasAlpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  png.format = PNG_FORMAT_RGBA;
  // PNG sides are at most 2^31 - 1, so the product stays just below 2^64 and cannot wrap past the
  // limit check.
  const std::uint64_t pixelBytes = std::uint64_t{png.width} * png.height * 4;
  if (pixelBytes == 0 || pixelBytes > maxPixelBytes) {
    png_image_free(&png);
    return std::nullopt;
  }
  DecodedPng decoded{{static_cast<int>(png.width), static_cast<int>(png.height),
                      std::vector<std::uint8_t>(pixelBytes)},
                     hasAlpha};
  // The stride 0 stands for packed rows, which is the layout RgbaImage requires. No background
  // colour is needed because the output keeps its alpha.
  const bool read = png_image_finish_read(&png, nullptr, decoded.image.pixels.data(), 0, nullptr);
  png_image_free(&png);
  if (!read || !decoded.image.valid()) return std::nullopt;
  return decoded;
}

namespace {

// Only handles made through the loaded library reach it.
struct TurboJpegCloser {
  void operator()(void* handle) const { imageFunctions()->destroy(handle); }
};
using TurboJpeg = std::unique_ptr<void, TurboJpegCloser>;

}  // namespace

std::optional<std::vector<std::uint8_t>> encodeJpeg(const RgbaImage& image, int quality) {
  const ImageFunctions* images = imageFunctions();
  if (images == nullptr) return std::nullopt;
  TurboJpeg jpeg{images->initCompress()};
  if (!jpeg || !image.valid()) return std::nullopt;
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // The pitch 0 means packed rows. With `out` null, the library allocates the output buffer
  // itself, and the caller then owns it.
  const int failed =
      images->compress2(jpeg.get(), image.pixels.data(), image.width, 0, image.height, TJPF_RGBA,
                        &out, &size, TJSAMP_420, quality, 0);
  std::optional<std::vector<std::uint8_t>> result;
  if (failed == 0) result.emplace(out, out + size);
  // Must be the library's own free, as the library allocated the buffer. It also runs after a
  // failure, which may leave a buffer behind.
  images->free(out);
  return result;
}

std::optional<RgbaImage> decodeJpeg(std::span<const std::uint8_t> file, std::size_t maxPixelBytes,
                                    int maxSide) {
  const ImageFunctions* images = imageFunctions();
  if (images == nullptr) return std::nullopt;
  TurboJpeg jpeg{images->initDecompress()};
  if (!jpeg) return std::nullopt;
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (images->decompressHeader3(jpeg.get(), file.data(), static_cast<unsigned long>(file.size()),
                                &width, &height, &subsampling, &colorspace) != 0) {
    return std::nullopt;
  }
  // The header alone decides here, before the pixels are allocated. With maxPixelBytes 16,000,000,
  // a 2000 x 2000 file just fits, while 2001 x 2000 needs 16,008,000 and is refused.
  if (width < 1 || height < 1 || width > maxSide || height > maxSide ||
      std::uint64_t{4} * static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) >
          maxPixelBytes) {
    return std::nullopt;
  }
  RgbaImage image{width, height, std::vector<std::uint8_t>(std::size_t{4} * width * height)};
  if (images->decompress2(jpeg.get(), file.data(), static_cast<unsigned long>(file.size()),
                          image.pixels.data(), width, 0, height, TJPF_RGBA,
                          TJFLAG_ACCURATEDCT) != 0) {
    return std::nullopt;
  }
  return image;
}

namespace {

// libpng calls this for each piece of output. The io pointer is the vector that writePng
// registered with png_set_write_fn.
void appendToVector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

}  // namespace

namespace {

// libpng reports errors by longjmp: everything with a destructor lives in the caller.
bool writePng(const RgbaImage& image, png_const_bytep* rows, std::vector<std::uint8_t>* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  // setjmp returns 0 at first. An error in a later libpng call jumps back here with a nonzero
  // value, so this one branch cleans up for all the calls below.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, appendToVector, nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // These files go onto a local clipboard or into a reply at once: level 3 takes a quarter of
  // level 9's time on a 2048 x 2048 photo for a file 8 % larger. Level 1 saves a further
  // third, but its larger files make noisy pictures step down the clipboard's size ladder sooner.
  png_set_compression_level(png, 3);
  png_write_info(png, info);
  png_write_image(png, const_cast<png_bytepp>(rows));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> encodePng(const RgbaImage& image) {
  if (!image.valid()) return std::nullopt;
  // libpng wants one pointer per row. With a width of 3, row 2 starts at byte 2 * 3 * 4 = 24.
  std::vector<png_const_bytep> rows(static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    rows[static_cast<std::size_t>(y)] =
        image.pixels.data() + static_cast<std::size_t>(y) * image.width * 4;
  }
  std::vector<std::uint8_t> out;
  // After a failure `out` may hold the start of a file, so it is not returned.
  if (!writePng(image, rows.data(), &out)) return std::nullopt;
  return out;
}

}  // namespace tovrane
