/*
 * Opens x264, x265 and libavcodec at run time and looks up the functions the encoders call. Each
 * getter does this once, in a function-local static: the first call loads, calls from other
 * threads wait for it, and later ones get the same result. A failure is kept too, so a library
 * installed afterwards is not noticed until the program restarts.
 */
#include "stream/codec_libraries.h"

#include <optional>
#include <string>

#include "base/loaded_library.h"

namespace tovrane {

namespace {

// The versions the program was built against: the library names and the versioned entry points
// carry them.
const std::string kX264Build = std::to_string(X264_BUILD);
const std::string kX265Build = std::to_string(X265_BUILD);

// Returns a pointer into its argument, so that must be a getter's static and never a temporary.
template <typename Functions>
const Functions* orNothing(const std::optional<Functions>& functions) {
  return functions ? &*functions : nullptr;
}

}  // namespace

const X264Functions* x264Functions() {
  static const std::optional<X264Functions> functions = []() -> std::optional<X264Functions> {
    const auto library = LoadedLibrary::open("libx264.so." + kX264Build);
    X264Functions f{};
    // x264.h makes the plain name a macro that adds the build number, so the lookup has to spell
    // out the suffix.
    const std::string open = "x264_encoder_open_" + kX264Build;
    if (library && library->find("x264_param_default_preset", f.paramDefaultPreset) &&
        library->find("x264_param_apply_profile", f.paramApplyProfile) &&
        library->find(open.c_str(), f.encoderOpen) &&
        library->find("x264_encoder_encode", f.encoderEncode) &&
        library->find("x264_encoder_reconfig", f.encoderReconfig) &&
        library->find("x264_encoder_close", f.encoderClose) &&
        library->find("x264_picture_init", f.pictureInit)) {
      return f;
    }
    return std::nullopt;
  }();
  return orNothing(functions);
}

const x265_api* x265Functions() {
  static const x265_api* const functions = []() -> const x265_api* {
    const auto library = LoadedLibrary::open("libx265.so." + kX265Build);
    const x265_api* (*get)(int bitDepth) = nullptr;
    if (!library || !library->find(("x265_api_get_" + kX265Build).c_str(), get)) return nullptr;
    // 0: the library's own bit depth, 8 on every distribution.
    return get(0);
  }();
  return functions;
}

const AvcodecFunctions* avcodecFunctions() {
  static const std::optional<AvcodecFunctions> functions = []() -> std::optional<AvcodecFunctions> {
    // The major version is enough, as FFmpeg keeps its binary interface within one; another major
    // version may lay out its structs differently.
    const auto library =
        LoadedLibrary::open("libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR));
    AvcodecFunctions f{};
    if (library && library->find("avcodec_find_encoder_by_name", f.findEncoderByName) &&
        library->find("avcodec_alloc_context3", f.allocContext) &&
        library->find("avcodec_open2", f.open) &&
        library->find("avcodec_free_context", f.freeContext) &&
        library->find("avcodec_send_frame", f.sendFrame) &&
        library->find("avcodec_receive_packet", f.receivePacket) &&
        library->find("av_packet_alloc", f.packetAlloc) &&
        library->find("av_packet_unref", f.packetUnref) &&
        library->find("av_packet_free", f.packetFree)) {
      return f;
    }
    return std::nullopt;
  }();
  return orNothing(functions);
}

}  // namespace tovrane
