#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/i420_picture.h"

struct SwsContext;

namespace tovrane {

struct FfmpegFunctions;

// Turns a grabbed BGRX picture into the encoder's I420 (BT.709, video range) at the capture
// size: libyuv scales (box filter) when the sizes differ, libswscale converts on two threads;
// libyuv's own conversion knows only BT.601. Pictures come from a small pool and go back to it
// when the last holder lets go. One thread at a time.
class BgrxToI420Converter {
 public:
  BgrxToI420Converter();
  ~BgrxToI420Converter();
  BgrxToI420Converter(const BgrxToI420Converter&) = delete;
  BgrxToI420Converter& operator=(const BgrxToI420Converter&) = delete;

  // Nothing usable (an empty picture) when the conversion cannot be set up.
  I420Picture convert(const std::uint8_t* bgrx, int width, int height, int stride, int targetWidth,
                      int targetHeight);

 private:
  std::shared_ptr<std::vector<std::uint8_t>> takeBuffer(std::size_t size);
  bool prepare(int width, int height);

  // Set by the first preparation; libswscale is opened then.
  const FfmpegFunctions* ff_ = nullptr;
  SwsContext* context_ = nullptr;
  int contextWidth_ = 0;
  int contextHeight_ = 0;
  std::vector<std::uint8_t> scaled_;
  std::vector<std::shared_ptr<std::vector<std::uint8_t>>> pool_;
};

}  // namespace tovrane
