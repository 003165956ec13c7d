#pragma once

#include <chrono>
#include <memory>
#include <mutex>

#include "platform/system_audio_source.h"

namespace tovrane {

// Records the monitor of the sound server's default output ("@DEFAULT_MONITOR@", which follows
// the default sink) as float32 stereo at 48 kHz in 10 ms fragments. PulseAudio and PipeWire's
// pulse server alike. The samples arrive on the client library's own thread.
class PulseAudioMonitorSource final : public SystemAudioSource {
 public:
  static constexpr int kSampleRate = 48'000;
  static constexpr int kChannels = 2;
  static constexpr std::chrono::milliseconds kFragment{10};
  // How long a start waits for the server and the recording stream.
  static constexpr std::chrono::milliseconds kStartTimeout{2'000};

  PulseAudioMonitorSource();
  ~PulseAudioMonitorSource() override;
  PulseAudioMonitorSource(const PulseAudioMonitorSource&) = delete;
  PulseAudioMonitorSource& operator=(const PulseAudioMonitorSource&) = delete;

  bool start(SamplesHandler onSamples, std::string& error) override;
  void stop() override;

  class Recording;

 private:
  std::mutex lock_;
  std::unique_ptr<Recording> recording_;
};

}  // namespace tovrane
