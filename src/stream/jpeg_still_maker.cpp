/*
 * Turns a BGRX grab into a JPEG in two steps: swscale shrinks and converts it to 4:2:0 planes,
 * then TurboJPEG compresses those. The scaler, the planes and the compressor are kept between
 * calls, and prepare rebuilds the first two when the grab's size changes. Since make overwrites
 * the shared planes, two threads must not use one maker at the same time.
 */
#include "stream/jpeg_still_maker.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "base/ffmpeg_functions.h"
#include "base/image_functions.h"

namespace tovrane {

namespace {

// JFIF places each chroma sample in the middle of its 2×2 luma samples (in 1/256 of a pixel).
constexpr int kCentredChroma = 128;

// Only frames made through the loaded library reach it.
struct FrameDeleter {
  void operator()(AVFrame* frame) const { ffmpegFunctions()->frameFree(&frame); }
};

// The grab belongs to the capture: the scaler may refer to it, never free it.
void keepPixels(void*, std::uint8_t*) {}

}  // namespace

JpegStillMaker::JpegStillMaker() = default;

JpegStillMaker::~JpegStillMaker() {
  release();
  if (compressor_ != nullptr) imageFunctions()->destroy(compressor_);
}

// Shrinks to the long-edge limit and never enlarges. The long edge is returned as the limit
// itself, free of rounding, and the short one is at least 1: with a limit of 1000, a 4000×1 grab
// would give 0.25, which rounds to 0.
JpegStillMaker::Size JpegStillMaker::stillSize(int width, int height) {
  const int longEdge = std::max(width, height);
  if (longEdge <= kMaxLongEdge) return {width, height};
  const double scale = static_cast<double>(kMaxLongEdge) / longEdge;
  const auto scaled = [&](int edge) {
    if (edge == longEdge) return kMaxLongEdge;
    return std::max(1, static_cast<int>(std::lround(edge * scale)));
  };
  return {scaled(width), scaled(height)};
}

void JpegStillMaker::release() {
  // Only a prepared maker has the library's functions; releasing must not load it.
  if (scaler_ != nullptr) ff_->swsFreeContext(scaler_);
  scaler_ = nullptr;
  if (planes_ != nullptr) ff_->frameFree(&planes_);
  // A zero size matches no earlier grab, so the next prepare builds everything anew.
  sourceWidth_ = sourceHeight_ = 0;
}

bool JpegStillMaker::prepare(int width, int height, Size still) {
  // The still's size follows from the grab's, so comparing the source size is enough.
  if (scaler_ != nullptr && sourceWidth_ == width && sourceHeight_ == height) return true;
  if (ff_ == nullptr) ff_ = ffmpegFunctions();
  if (ff_ == nullptr) return false;
  release();
  scaler_ = ff_->swsAllocContext();
  planes_ = ff_->frameAlloc();
  if (scaler_ == nullptr || planes_ == nullptr) {
    release();
    return false;
  }
  // The options take effect in swsInitContext, so all of them have to be set before it.
  ff_->optSetInt(scaler_, "srcw", width, 0);
  ff_->optSetInt(scaler_, "srch", height, 0);
  ff_->optSetInt(scaler_, "src_format", AV_PIX_FMT_BGR0, 0);
  ff_->optSetInt(scaler_, "dstw", still.width, 0);
  ff_->optSetInt(scaler_, "dsth", still.height, 0);
  ff_->optSetInt(scaler_, "dst_format", AV_PIX_FMT_YUV420P, 0);
  ff_->optSetInt(scaler_, "sws_flags", SWS_LANCZOS, 0);
  ff_->optSetInt(scaler_, "threads", kScaleThreads, 0);
  ff_->optSetInt(scaler_, "dst_h_chr_pos", kCentredChroma, 0);
  ff_->optSetInt(scaler_, "dst_v_chr_pos", kCentredChroma, 0);
  if (ff_->swsInitContext(scaler_, nullptr, nullptr) < 0) {
    release();
    return false;
  }
  // These are the colours a JFIF decoder assumes. The last three arguments leave brightness,
  // contrast and saturation unchanged, 1 << 16 being 1.0 in 16.16 fixed point.
  const int* bt601 = ff_->swsGetCoefficients(SWS_CS_ITU601);
  // Full-range RGB in, full-range BT.601 out.
  ff_->swsSetColorspaceDetails(scaler_, bt601, 1, bt601, 1, 0, 1 << 16, 1 << 16);
  planes_->width = still.width;
  planes_->height = still.height;
  planes_->format = AV_PIX_FMT_YUV420P;
  if (ff_->frameGetBuffer(planes_, 0) < 0) {
    release();
    return false;
  }
  sourceWidth_ = width;
  sourceHeight_ = height;
  return true;
}

std::optional<std::vector<std::uint8_t>> JpegStillMaker::make(const BgrxImage& grab) {
  if (!grab.isComplete()) return std::nullopt;
  const Size still = stillSize(grab.width, grab.height);
  if (!prepare(grab.width, grab.height, still)) return std::nullopt;
  const ImageFunctions* images = imageFunctions();
  if (images == nullptr) return std::nullopt;
  if (compressor_ == nullptr) compressor_ = images->initCompress();
  if (compressor_ == nullptr) return std::nullopt;

  // The threaded scaler takes frames; this one refers to the grab without copying it.
  std::unique_ptr<AVFrame, FrameDeleter> source(ff_->frameAlloc());
  if (!source) return std::nullopt;
  auto* pixels = const_cast<std::uint8_t*>(grab.pixels);
  source->format = AV_PIX_FMT_BGR0;
  source->width = grab.width;
  source->height = grab.height;
  source->data[0] = pixels;
  source->linesize[0] = grab.stride;
  // The scaler takes its own reference to the source frame, and FFmpeg copies the pixels of a
  // frame that has no buffer. The cast makes the size multiply as size_t instead of int.
  source->buf[0] = ff_->bufferCreate(pixels, static_cast<std::size_t>(grab.stride) * grab.height,
                                     keepPixels, nullptr, AV_BUFFER_FLAG_READONLY);
  if (source->buf[0] == nullptr) return std::nullopt;
  if (ff_->swsScaleFrame(scaler_, planes_, source.get()) < 0) return std::nullopt;

  const unsigned char* planes[3] = {planes_->data[0], planes_->data[1], planes_->data[2]};
  const int strides[3] = {planes_->linesize[0], planes_->linesize[1], planes_->linesize[2]};
  // Left null so that TurboJPEG allocates the output. That memory has to go back through its own
  // free function, also after a failure, hence the copy into a vector.
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  const int failed =
      images->compressFromYUVPlanes(compressor_, planes, still.width, strides, still.height,
                                    TJSAMP_420, &jpeg, &size, kQuality, 0);
  std::optional<std::vector<std::uint8_t>> bytes;
  if (failed == 0 && jpeg != nullptr) bytes.emplace(jpeg, jpeg + size);
  if (jpeg != nullptr) images->free(jpeg);
  return bytes;
}

}  // namespace tovrane
