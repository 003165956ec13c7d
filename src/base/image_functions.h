#pragma once

#include <libyuv/scale_argb.h>
#include <turbojpeg.h>

namespace tovrane {

// libjpeg-turbo and libyuv, opened at their first use instead of at start: a host that nobody
// watches or sends a picture never uses them.
struct ImageFunctions {
  decltype(&tjInitCompress) initCompress;
  decltype(&tjInitDecompress) initDecompress;
  decltype(&tjDestroy) destroy;
  decltype(&tjCompress2) compress2;
  decltype(&tjCompressFromYUVPlanes) compressFromYUVPlanes;
  decltype(&tjDecompressHeader3) decompressHeader3;
  decltype(&tjDecompress2) decompress2;
  decltype(&tjFree) free;
  decltype(&libyuv::ARGBScale) argbScale;
};

// Nothing when a library or one of the functions is missing. Safe from any thread.
const ImageFunctions* imageFunctions();

}  // namespace tovrane
