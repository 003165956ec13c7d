#pragma once

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace tovrane {

// FFmpeg's scaler, resampler and utility libraries, opened at their first use instead of at
// start: with what they load in turn (the video acceleration libraries among them) they are a
// dozen libraries that a host nobody watches or sends a picture never uses.
struct FfmpegFunctions {
  decltype(&sws_getContext) swsGetContext;
  decltype(&sws_alloc_context) swsAllocContext;
  decltype(&sws_init_context) swsInitContext;
  decltype(&sws_freeContext) swsFreeContext;
  decltype(&sws_getCoefficients) swsGetCoefficients;
  decltype(&sws_setColorspaceDetails) swsSetColorspaceDetails;
  decltype(&sws_scale) swsScale;
  decltype(&sws_scale_frame) swsScaleFrame;
  decltype(&swr_alloc_set_opts2) swrAllocSetOpts2;
  decltype(&swr_init) swrInit;
  decltype(&swr_get_out_samples) swrGetOutSamples;
  decltype(&swr_convert) swrConvert;
  decltype(&swr_free) swrFree;
  decltype(&av_opt_set_int) optSetInt;
  decltype(&av_frame_alloc) frameAlloc;
  decltype(&av_frame_free) frameFree;
  decltype(&av_frame_get_buffer) frameGetBuffer;
  decltype(&av_frame_make_writable) frameMakeWritable;
  decltype(&av_buffer_create) bufferCreate;
  decltype(&av_channel_layout_default) channelLayoutDefault;
  decltype(&av_channel_layout_copy) channelLayoutCopy;
  decltype(&av_channel_layout_uninit) channelLayoutUninit;
};

// Nothing when a library or one of the functions is missing. Safe from any thread.
const FfmpegFunctions* ffmpegFunctions();

}  // namespace tovrane
