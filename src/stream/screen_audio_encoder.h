#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "stream/audio_sample_buffer.h"

namespace tovrane {

// AAC-LC encoder of the captured system audio (48 kHz stereo). The host serialises every call
// under its audio lock; packets come back synchronously through the packet callback.
class ScreenAudioEncoder {
 public:
  struct Packet {
    // One raw AAC access unit, without ADTS header.
    std::vector<std::uint8_t> data{};
    // Milliseconds of audio encoded before this packet, modulo 2^32.
    std::uint32_t presentationMs = 0;
  };

  using PacketCallback = std::function<void(const Packet& packet)>;

  virtual ~ScreenAudioEncoder() = default;

  // Queues the samples and encodes every whole packet they complete.
  virtual void encode(const AudioSampleBuffer& audio) = 0;
  // Forgets queued samples and restarts the time stamps at 0, for the next listener.
  virtual void reset() = 0;

  void setOnPacket(PacketCallback callback) { onPacket_ = std::move(callback); }

 protected:
  PacketCallback onPacket_;
};

}  // namespace tovrane
