#pragma once

#include "stream/screen_audio_encoder.h"

namespace tovrane {

// The audio encoder of a build without audio encoding: samples are dropped, no packet is made.
class UnavailableScreenAudioEncoder final : public ScreenAudioEncoder {
 public:
  void encode(const AudioSampleBuffer&) override {}
  void reset() override {}
};

}  // namespace tovrane
