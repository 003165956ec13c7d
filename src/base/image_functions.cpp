/*
 * Loads the JPEG and scaling libraries on the first call and hands out one shared table of their
 * functions, or null if anything is absent; either result is final for the process.
 */
#include "base/image_functions.h"

#include <optional>

#include "base/loaded_library.h"

namespace tovrane {

const ImageFunctions* imageFunctions() {
  static const std::optional<ImageFunctions> functions = []() -> std::optional<ImageFunctions> {
    const auto jpeg = LoadedLibrary::open("libturbojpeg.so.0");
    const auto yuv = LoadedLibrary::open("libyuv.so.0");
    if (!jpeg || !yuv) return std::nullopt;
    ImageFunctions f{};
    // The local library objects go away on return, but the addresses stay valid because
    // LoadedLibrary never closes its handle.
    if (jpeg->find("tjInitCompress", f.initCompress) &&
        jpeg->find("tjInitDecompress", f.initDecompress) && jpeg->find("tjDestroy", f.destroy) &&
        jpeg->find("tjCompress2", f.compress2) &&
        jpeg->find("tjCompressFromYUVPlanes", f.compressFromYUVPlanes) &&
        jpeg->find("tjDecompressHeader3", f.decompressHeader3) &&
        jpeg->find("tjDecompress2", f.decompress2) && jpeg->find("tjFree", f.free) &&
        yuv->find("ARGBScale", f.argbScale)) {
      return f;
    }
    return std::nullopt;
  }();
  return functions ? &*functions : nullptr;
}

}  // namespace tovrane
