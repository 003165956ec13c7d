#pragma once

#include "stream/screen_audio_encoder.h"
#include "support/neighbours/call_recorder.h"

namespace tovrane::test {

class FakeScreenAudioEncoder final : public ScreenAudioEncoder, public CallRecorder {
 public:
  FakeScreenAudioEncoder();

  // Recorded with the number of sample frames received.
  void encode(const AudioSampleBuffer& audio) override;
  void reset() override;

  void emitPacket(const Packet& packet);
};

}  // namespace tovrane::test
