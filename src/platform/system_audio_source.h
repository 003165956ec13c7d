#pragma once

#include <functional>
#include <string>

#include "platform/audio_samples.h"

namespace tovrane {

// The desktop's own sound: what its default output plays, recorded while a phone listens.
class SystemAudioSource {
 public:
  // Runs on the recorder's own thread; must not wait for another queue.
  using SamplesHandler = std::function<void(const AudioSamples& samples)>;

  virtual ~SystemAudioSource() = default;

  // Begins recording; false with a description when there is no sound server or the recording
  // is refused. Blocks briefly. A running recording is stopped first.
  virtual bool start(SamplesHandler onSamples, std::string& error) = 0;
  // Ends the recording; no handler runs once it returned. Idempotent; never called from the
  // handler.
  virtual void stop() = 0;
};

}  // namespace tovrane
