#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/bgrx_image.h"

struct AVFrame;
struct SwsContext;

namespace tovrane {

struct FfmpegFunctions;

// Makes the JPEG stills of the screen from the grab itself: one libswscale pass scales it with
// Lanczos to a long edge of at most 1280 pixels and converts it to full-range BT.601 4:2:0, the
// colours every JFIF decoder assumes; libjpeg-turbo then compresses those planes at quality 52.
// The scaler is kept while the sizes stay. One thread at a time.
class JpegStillMaker {
 public:
  static constexpr int kMaxLongEdge = 1280;
  static constexpr int kQuality = 52;
  static constexpr int kScaleThreads = 2;

  struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
  };

  JpegStillMaker();
  ~JpegStillMaker();
  JpegStillMaker(const JpegStillMaker&) = delete;
  JpegStillMaker& operator=(const JpegStillMaker&) = delete;

  // The still's size for a grab: the grab's own when its long edge is at most 1280, else scaled
  // to a long edge of 1280 with the aspect kept.
  static Size stillSize(int width, int height);

  // The JPEG bytes; nothing when the grab is empty or the picture cannot be made.
  std::optional<std::vector<std::uint8_t>> make(const BgrxImage& grab);

 private:
  bool prepare(int width, int height, Size still);
  void release();

  // Set by the first preparation; libswscale is opened then.
  const FfmpegFunctions* ff_ = nullptr;
  SwsContext* scaler_ = nullptr;
  AVFrame* planes_ = nullptr;
  void* compressor_ = nullptr;
  int sourceWidth_ = 0;
  int sourceHeight_ = 0;
};

}  // namespace tovrane
