#pragma once

#include <chrono>
#include <memory>

#include "platform/audio_output_device.h"

namespace tovrane {

// The sound server's default sink (PulseAudio, or PipeWire through pipewire-pulse). Element 0
// is the sink with its mute and no volume of its own; elements 1...n are its channels (at most
// 128), each with a volume: so a new level keeps the balance between channels. A level is the
// channel's volume divided by the server's normal volume, capped at 1.
//
// One connection on a thread of the client library's own, made at the first use, and made
// again after the server went away. Each request waits at most kRequestTimeout, on the caller's
// thread: the audio queue's, never the main queue's.
class PulseAudioOutputs final : public AudioOutputs {
 public:
  static constexpr std::chrono::milliseconds kRequestTimeout{1000};
  static constexpr std::uint32_t kMaxChannels = 128;

  PulseAudioOutputs();
  ~PulseAudioOutputs() override;
  PulseAudioOutputs(const PulseAudioOutputs&) = delete;
  PulseAudioOutputs& operator=(const PulseAudioOutputs&) = delete;

  std::unique_ptr<AudioOutputDevice> openDefault() override;

  class Client;

 private:
  std::shared_ptr<Client> client_;
};

}  // namespace tovrane
