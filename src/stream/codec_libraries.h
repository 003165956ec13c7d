#pragma once

#include <cstdint>
// x264.h uses the fixed-width integer types without including their header.
#include <x264.h>
#include <x265.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace tovrane {

// The encoders' libraries, opened at the first stream instead of at start: with what they load
// in turn they are about 12 MB of a host that no phone watches. Each function gives nothing
// when its library or one of the functions is missing, and is safe to call from any thread.

struct X264Functions {
  decltype(&x264_param_default_preset) paramDefaultPreset;
  decltype(&x264_param_apply_profile) paramApplyProfile;
  decltype(&x264_encoder_open) encoderOpen;
  decltype(&x264_encoder_encode) encoderEncode;
  decltype(&x264_encoder_reconfig) encoderReconfig;
  decltype(&x264_encoder_close) encoderClose;
  decltype(&x264_picture_init) pictureInit;
};
const X264Functions* x264Functions();

// x265 gives all its functions as one table.
const x265_api* x265Functions();

struct AvcodecFunctions {
  decltype(&avcodec_find_encoder_by_name) findEncoderByName;
  decltype(&avcodec_alloc_context3) allocContext;
  decltype(&avcodec_open2) open;
  decltype(&avcodec_free_context) freeContext;
  decltype(&avcodec_send_frame) sendFrame;
  decltype(&avcodec_receive_packet) receivePacket;
  decltype(&av_packet_alloc) packetAlloc;
  decltype(&av_packet_unref) packetUnref;
  decltype(&av_packet_free) packetFree;
};
const AvcodecFunctions* avcodecFunctions();

}  // namespace tovrane
