#include "stream/x264_encoder_session.h"

#include <cstdint>

#include "stream/access_unit_builder.h"
#include "stream/codec_libraries.h"

namespace tovrane {

namespace {

void setRate(x264_param_t& param, int bitsPerSecond) {
  const int kbps = bitsPerSecond / 1000;
  param.rc.i_rc_method = X264_RC_ABR;
  param.rc.i_bitrate = kbps;
  // A one-second buffer at the average rate keeps any second under twice the average, and is
  // the only mode in which x264_encoder_reconfig moves the rate.
  param.rc.i_vbv_max_bitrate = kbps;
  param.rc.i_vbv_buffer_size = kbps;
}

}  // namespace

struct X264EncoderSession::Library {
  explicit Library(const X264Functions& given) : x264(given) {}
  const X264Functions& x264;
  x264_param_t param{};
  x264_t* encoder = nullptr;
  ~Library() {
    if (encoder != nullptr) x264.encoderClose(encoder);
  }
};

std::unique_ptr<X264EncoderSession> X264EncoderSession::open(const EncoderSessionSettings& settings,
                                                             int& status) {
  const X264Functions* x264 = x264Functions();
  status = -1;
  if (x264 == nullptr) return nullptr;
  auto library = std::make_unique<Library>(*x264);
  x264_param_t& param = library->param;
  status = x264->paramDefaultPreset(&param, "superfast", "zerolatency");
  if (status < 0) return nullptr;
  param.i_log_level = X264_LOG_NONE;
  param.i_csp = X264_CSP_I420;
  param.i_width = settings.width;
  param.i_height = settings.height;
  param.i_fps_num = static_cast<std::uint32_t>(settings.frameRate);
  param.i_fps_den = 1;
  // Rate control counts frames at the expected rate: reading the time stamps instead would hold
  // every frame back until the next one arrives.
  param.b_vfr_input = 0;
  param.i_timebase_num = 1;
  param.i_timebase_den = 1000;
  // Key frames are the owner's decision (a 3 s clock, requests); the frame count means nothing
  // when frames arrive only on change.
  param.i_keyint_max = X264_KEYINT_MAX_INFINITE;
  param.i_scenecut_threshold = 0;
  param.b_intra_refresh = 0;
  param.b_open_gop = 0;
  param.b_annexb = 0;
  param.b_repeat_headers = 1;
  param.vui.i_colorprim = kVuiBt709;
  param.vui.i_transfer = kVuiBt709;
  param.vui.i_colmatrix = kVuiBt709;
  param.vui.b_fullrange = 0;
  setRate(param, settings.bitrate);
  status = x264->paramApplyProfile(&param, "high");
  if (status < 0) return nullptr;
  library->encoder = x264->encoderOpen(&param);
  if (library->encoder == nullptr) {
    status = -1;
    return nullptr;
  }
  status = 0;
  return std::unique_ptr<X264EncoderSession>(new X264EncoderSession(std::move(library)));
}

X264EncoderSession::X264EncoderSession(std::unique_ptr<Library> library)
    : library_(std::move(library)) {}

X264EncoderSession::~X264EncoderSession() = default;

int X264EncoderSession::encode(const PixelBuffer& picture, std::int64_t presentationMs,
                               bool forceKeyFrame, ScreenVideoEncoder::Output& output) {
  x264_picture_t input;
  library_->x264.pictureInit(&input);
  input.img.i_csp = X264_CSP_I420;
  input.img.i_plane = 3;
  // x264 reads the planes only.
  input.img.plane[0] = const_cast<std::uint8_t*>(picture.planeY());
  input.img.plane[1] = const_cast<std::uint8_t*>(picture.planeU());
  input.img.plane[2] = const_cast<std::uint8_t*>(picture.planeV());
  input.img.i_stride[0] = picture.strideY();
  input.img.i_stride[1] = picture.strideUV();
  input.img.i_stride[2] = picture.strideUV();
  input.i_pts = presentationMs;
  input.i_type = forceKeyFrame ? X264_TYPE_IDR : X264_TYPE_AUTO;

  x264_picture_t encoded;
  x264_nal_t* units = nullptr;
  int unitCount = 0;
  const int size =
      library_->x264.encoderEncode(library_->encoder, &units, &unitCount, &input, &encoded);
  if (size < 0) return size;
  if (size == 0) return 0;
  AccessUnitBuilder builder(output, false);
  // Without Annex-B each unit starts with its 4-byte length instead of a start code.
  for (int i = 0; i < unitCount; ++i) {
    if (units[i].i_payload <= 4) continue;
    builder.add(units[i].p_payload + 4, static_cast<std::size_t>(units[i].i_payload - 4));
  }
  output.keyFrame = encoded.b_keyframe != 0;
  return 0;
}

void X264EncoderSession::setBitrate(int bitsPerSecond) {
  x264_param_t param = library_->param;
  setRate(param, bitsPerSecond);
  // x264 refuses only parameters it never took at open; the rate in VBV mode it always takes.
  if (library_->x264.encoderReconfig(library_->encoder, &param) < 0) return;
  library_->param = param;
}

}  // namespace tovrane
