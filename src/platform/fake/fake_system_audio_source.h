#pragma once

#include <mutex>
#include <string>

#include "platform/system_audio_source.h"

namespace tovrane {

// A recorder for tests: the test decides whether a start is refused and emits the samples, as
// the recording thread would, while a recording runs.
class FakeSystemAudioSource final : public SystemAudioSource {
 public:
  bool start(SamplesHandler onSamples, std::string& error) override;
  void stop() override;

  // The next starts fail with this description; empty lets them succeed.
  void refuseWith(std::string description);
  // Delivers samples to the running recording; false when none runs.
  bool emit(const AudioSamples& samples);
  bool recording() const;
  int startCount() const;
  int stopCount() const;

 private:
  mutable std::mutex mutex_;
  SamplesHandler onSamples_;
  std::string refusal_;
  int startCount_ = 0;
  int stopCount_ = 0;
};

}  // namespace tovrane
