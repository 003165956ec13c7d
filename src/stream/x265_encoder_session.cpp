#include "stream/x265_encoder_session.h"

#include <cstdint>

#include "stream/access_unit_builder.h"
#include "stream/codec_libraries.h"
#include "stream/picture_rate_control.h"

namespace tovrane {

namespace {

// "Unspecified" video format in the VUI's signal type.
constexpr int kUnspecifiedVideoFormat = 5;

}  // namespace

struct X265EncoderSession::Library {
  Library(const x265_api& given, const EncoderSessionSettings& settings)
      : x265(given), rate(settings.bitrate, settings.frameRate) {}
  const x265_api& x265;
  PictureRateControl rate;
  x265_param* param = nullptr;
  x265_encoder* encoder = nullptr;
  x265_picture* input = nullptr;
  x265_picture* encoded = nullptr;
  ~Library() {
    if (encoder != nullptr) x265.encoder_close(encoder);
    if (input != nullptr) x265.picture_free(input);
    if (encoded != nullptr) x265.picture_free(encoded);
    if (param != nullptr) x265.param_free(param);
  }
};

std::unique_ptr<X265EncoderSession> X265EncoderSession::open(const EncoderSessionSettings& settings,
                                                             int& status) {
  const x265_api* x265 = x265Functions();
  status = -1;
  if (x265 == nullptr) return nullptr;
  auto library = std::make_unique<Library>(*x265, settings);
  library->param = x265->param_alloc();
  if (library->param == nullptr) return nullptr;
  x265_param* param = library->param;
  status = x265->param_default_preset(param, "ultrafast", "zerolatency");
  if (status < 0) return nullptr;
  param->logLevel = X265_LOG_NONE;
  param->internalCsp = X265_CSP_I420;
  param->sourceWidth = settings.width;
  param->sourceHeight = settings.height;
  param->fpsNum = static_cast<std::uint32_t>(settings.frameRate);
  param->fpsDenom = 1;
  // Key frames are the owner's decision; no scene cuts, no open GOP.
  param->keyframeMax = -1;
  param->scenecutThreshold = 0;
  param->bOpenGOP = 0;
  param->bframes = 0;
  param->bAnnexB = 0;
  param->bRepeatHeaders = 1;
  param->vui.bEnableVideoSignalTypePresentFlag = 1;
  param->vui.videoFormat = kUnspecifiedVideoFormat;
  param->vui.bEnableVideoFullRangeFlag = 0;
  param->vui.bEnableColorDescriptionPresentFlag = 1;
  param->vui.colorPrimaries = kVuiBt709;
  param->vui.transferCharacteristics = kVuiBt709;
  param->vui.matrixCoeffs = kVuiBt709;
  // x265 lowers the priority of its pool's workers (nice 10), and on a busy computer they starve
  // while the other programs run. Without a pool the picture is encoded on x265's frame thread,
  // which keeps the program's priority, at the cost of its row parallelism.
  param->numaPools = "none";
  // x265's own rate control takes a new target only at open; the quantiser of every picture
  // comes from PictureRateControl instead.
  param->rc.rateControlMode = X265_RC_CQP;
  status = x265->param_apply_profile(param, "main");
  if (status < 0) return nullptr;
  library->encoder = x265->encoder_open(param);
  library->input = x265->picture_alloc();
  library->encoded = x265->picture_alloc();
  if (library->encoder == nullptr || library->input == nullptr || library->encoded == nullptr) {
    status = -1;
    return nullptr;
  }
  x265->picture_init(param, library->input);
  x265->picture_init(param, library->encoded);
  status = 0;
  return std::unique_ptr<X265EncoderSession>(new X265EncoderSession(std::move(library)));
}

X265EncoderSession::X265EncoderSession(std::unique_ptr<Library> library)
    : library_(std::move(library)) {}

X265EncoderSession::~X265EncoderSession() = default;

int X265EncoderSession::encode(const PixelBuffer& picture, std::int64_t presentationMs,
                               bool forceKeyFrame, ScreenVideoEncoder::Output& output) {
  x265_picture& input = *library_->input;
  input.colorSpace = X265_CSP_I420;
  input.bitDepth = 8;
  // x265 reads the planes only.
  input.planes[0] = const_cast<std::uint8_t*>(picture.planeY());
  input.planes[1] = const_cast<std::uint8_t*>(picture.planeU());
  input.planes[2] = const_cast<std::uint8_t*>(picture.planeV());
  input.stride[0] = picture.strideY();
  input.stride[1] = picture.strideUV();
  input.stride[2] = picture.strideUV();
  input.pts = presentationMs;
  input.sliceType = forceKeyFrame ? X265_TYPE_IDR : X265_TYPE_AUTO;
  // x265 counts this field from 1 (0: its own choice).
  input.forceqp = library_->rate.quantiserFor(presentationMs, forceKeyFrame) + 1;

  x265_nal* units = nullptr;
  std::uint32_t unitCount = 0;
  const int frames = library_->x265.encoder_encode(library_->encoder, &units, &unitCount, &input,
                                                   library_->encoded);
  if (frames < 0) return frames;
  if (frames == 0) return 0;
  AccessUnitBuilder builder(output, true);
  std::int64_t bytes = 0;
  for (std::uint32_t i = 0; i < unitCount; ++i) {
    bytes += units[i].sizeBytes;
    if (units[i].sizeBytes <= 4) continue;
    builder.add(units[i].payload + 4, units[i].sizeBytes - 4);
  }
  output.keyFrame = library_->encoded->sliceType == X265_TYPE_IDR;
  library_->rate.encoded(bytes, output.keyFrame);
  return 0;
}

void X265EncoderSession::setBitrate(int bitsPerSecond) { library_->rate.setBitrate(bitsPerSecond); }

}  // namespace tovrane
