/*
 * Makes an I420 picture from a BGRX one in up to two steps. A picture of another size is first
 * scaled into `scaled_`; libswscale then converts the pixels straight into a buffer taken from the
 * pool, which the returned picture shares. The libswscale context is kept between calls and
 * rebuilt when the target size changes, so a steady size pays for the set-up once. The calls share
 * context, scaling buffer and pool without a lock.
 */
#include "platform/linux/bgrx_to_i420_converter.h"

#include "base/ffmpeg_functions.h"
#include "base/image_functions.h"

namespace tovrane {

namespace {

// Pictures the host may still hold (the last one for a still screen, one with the encoder, one
// being made) before the pool makes new ones.
constexpr std::size_t kPoolSize = 4;
constexpr int kConversionThreads = 2;

}  // namespace

BgrxToI420Converter::BgrxToI420Converter() = default;

BgrxToI420Converter::~BgrxToI420Converter() {
  if (context_ != nullptr) ff_->swsFreeContext(context_);
}

bool BgrxToI420Converter::prepare(int width, int height) {
  if (context_ != nullptr && contextWidth_ == width && contextHeight_ == height) return true;
  if (ff_ == nullptr) ff_ = ffmpegFunctions();
  if (ff_ == nullptr) return false;
  if (context_ != nullptr) ff_->swsFreeContext(context_);
  // The old size goes with the old context. The new one is recorded only once the context is
  // ready, so a failed set-up is tried again at the next picture.
  contextWidth_ = contextHeight_ = 0;
  context_ = ff_->swsAllocContext();
  if (context_ == nullptr) return false;
  // swsInitContext reads these options, so they have to be set before it. Source and target sizes
  // are equal because any scaling was done earlier.
  ff_->optSetInt(context_, "srcw", width, 0);
  ff_->optSetInt(context_, "srch", height, 0);
  ff_->optSetInt(context_, "src_format", AV_PIX_FMT_BGR0, 0);
  ff_->optSetInt(context_, "dstw", width, 0);
  ff_->optSetInt(context_, "dsth", height, 0);
  ff_->optSetInt(context_, "dst_format", AV_PIX_FMT_YUV420P, 0);
  ff_->optSetInt(context_, "sws_flags", SWS_POINT, 0);
  ff_->optSetInt(context_, "threads", kConversionThreads, 0);
  if (ff_->swsInitContext(context_, nullptr, nullptr) < 0) {
    ff_->swsFreeContext(context_);
    context_ = nullptr;
    return false;
  }
  // In the call below, 1 and 0 after the tables are the full-range and video-range flags.
  // Brightness 0 and 1 << 16, which is 1.0 in 16.16 fixed point, leave brightness, contrast and
  // saturation unchanged.
  const int* bt709 = ff_->swsGetCoefficients(SWS_CS_ITU709);
  // Full-range RGB in, BT.709 video range out: what the encoder's VUI says.
  ff_->swsSetColorspaceDetails(context_, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
  contextWidth_ = width;
  contextHeight_ = height;
  return true;
}

std::shared_ptr<std::vector<std::uint8_t>> BgrxToI420Converter::takeBuffer(std::size_t size) {
  for (auto& buffer : pool_) {
    // Held by the pool alone: nobody else can take a new reference to it.
    if (buffer.use_count() == 1 && buffer->size() == size) return buffer;
  }
  auto buffer = std::make_shared<std::vector<std::uint8_t>>(size);
  if (pool_.size() < kPoolSize) {
    pool_.push_back(buffer);
  } else {
    // A free buffer found here has another size, or it would have been returned above, so it makes
    // room for the new one. When all four are still held, the new buffer stays outside the pool
    // and is freed with its last holder.
    for (auto& held : pool_) {
      if (held.use_count() == 1) {
        held = buffer;
        break;
      }
    }
  }
  return buffer;
}

I420Picture BgrxToI420Converter::convert(const std::uint8_t* bgrx, int width, int height,
                                         int stride, int targetWidth, int targetHeight) {
  // One chroma sample covers 2x2 pixels, so odd sizes are refused.
  if (targetWidth <= 0 || targetHeight <= 0 || targetWidth % 2 != 0 || targetHeight % 2 != 0) {
    return {};
  }
  const std::uint8_t* source = bgrx;
  int sourceStride = stride;
  if (width != targetWidth || height != targetHeight) {
    const ImageFunctions* images = imageFunctions();
    if (images == nullptr) return {};
    scaled_.resize(static_cast<std::size_t>(targetWidth) * targetHeight * 4);
    images->argbScale(bgrx, stride, width, height, scaled_.data(), targetWidth * 4, targetWidth,
                      targetHeight, libyuv::kFilterBox);
    source = scaled_.data();
    sourceStride = targetWidth * 4;
  }
  if (!prepare(targetWidth, targetHeight)) return {};
  auto buffer = takeBuffer(I420Picture::byteSize(targetWidth, targetHeight));
  I420Picture picture{.width = targetWidth, .height = targetHeight, .pixels = buffer};
  std::uint8_t* planes[3] = {buffer->data(), const_cast<std::uint8_t*>(picture.planeU()),
                             const_cast<std::uint8_t*>(picture.planeV())};
  const int strides[3] = {picture.strideY(), picture.strideUV(), picture.strideUV()};
  const std::uint8_t* sources[1] = {source};
  const int sourceStrides[1] = {sourceStride};
  ff_->swsScale(context_, sources, sourceStrides, 0, targetHeight, planes, strides);
  return picture;
}

}  // namespace tovrane
