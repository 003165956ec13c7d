/*
 * Records encode and reset calls without producing packets; a test sends those through
 * emitPacket().
 */
#include "support/neighbours/fake_screen_audio_encoder.h"

namespace tovrane::test {

FakeScreenAudioEncoder::FakeScreenAudioEncoder() : CallRecorder("audioEncoder") {}

void FakeScreenAudioEncoder::encode(const AudioSampleBuffer& audio) {
  // 960 samples in 2 channels are 480 frames. A channel count of zero or less gives 0 and avoids
  // the division.
  const std::size_t frames =
      audio.channelCount > 0 ? audio.samples.size() / static_cast<std::size_t>(audio.channelCount)
                             : 0;
  record("encode", frames);
}

void FakeScreenAudioEncoder::reset() { record("reset"); }

void FakeScreenAudioEncoder::emitPacket(const Packet& packet) {
  if (onPacket_) onPacket_(packet);
}

}  // namespace tovrane::test
