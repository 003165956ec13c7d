/*
 * Opens the three FFmpeg libraries on the first call and fills one table with the addresses of
 * their functions. The table is all or nothing: callers get either a pointer to a complete one or
 * null. The outcome of that first call, failure included, is kept for the rest of the process.
 */
#include "base/ffmpeg_functions.h"

#include <optional>
#include <string>

#include "base/loaded_library.h"

namespace tovrane {

const FfmpegFunctions* ffmpegFunctions() {
  // Initialising a function-local static happens once even when several threads arrive together;
  // the others wait for the result.
  static const std::optional<FfmpegFunctions> functions = []() -> std::optional<FfmpegFunctions> {
    // The versions the program was built against: the library names carry them.
    const auto scale =
        LoadedLibrary::open("libswscale.so." + std::to_string(LIBSWSCALE_VERSION_MAJOR));
    const auto resample =
        LoadedLibrary::open("libswresample.so." + std::to_string(LIBSWRESAMPLE_VERSION_MAJOR));
    const auto util =
        LoadedLibrary::open("libavutil.so." + std::to_string(LIBAVUTIL_VERSION_MAJOR));
    // Checked only after all three were tried, so stderr names each library that is absent, not
    // just the first.
    if (!scale || !resample || !util) return std::nullopt;
    FfmpegFunctions f{};
    // The chain stops at the first name not found, and the partly filled table is then discarded.
    if (scale->find("sws_getContext", f.swsGetContext) &&
        scale->find("sws_alloc_context", f.swsAllocContext) &&
        scale->find("sws_init_context", f.swsInitContext) &&
        scale->find("sws_freeContext", f.swsFreeContext) &&
        scale->find("sws_getCoefficients", f.swsGetCoefficients) &&
        scale->find("sws_setColorspaceDetails", f.swsSetColorspaceDetails) &&
        scale->find("sws_scale", f.swsScale) && scale->find("sws_scale_frame", f.swsScaleFrame) &&
        resample->find("swr_alloc_set_opts2", f.swrAllocSetOpts2) &&
        resample->find("swr_init", f.swrInit) &&
        resample->find("swr_get_out_samples", f.swrGetOutSamples) &&
        resample->find("swr_convert", f.swrConvert) && resample->find("swr_free", f.swrFree) &&
        util->find("av_opt_set_int", f.optSetInt) && util->find("av_frame_alloc", f.frameAlloc) &&
        util->find("av_frame_free", f.frameFree) &&
        util->find("av_frame_get_buffer", f.frameGetBuffer) &&
        util->find("av_frame_make_writable", f.frameMakeWritable) &&
        util->find("av_buffer_create", f.bufferCreate) &&
        util->find("av_channel_layout_default", f.channelLayoutDefault) &&
        util->find("av_channel_layout_copy", f.channelLayoutCopy) &&
        util->find("av_channel_layout_uninit", f.channelLayoutUninit)) {
      return f;
    }
    return std::nullopt;
  }();
  // Points into the static, so callers share one table and must not free it.
  return functions ? &*functions : nullptr;
}

}  // namespace tovrane
