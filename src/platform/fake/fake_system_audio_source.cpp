/*
 * Holds the handler of the current recording under a mutex, so that a test can emit samples from
 * another thread than the one that starts and stops it.
 */
#include "platform/fake/fake_system_audio_source.h"

namespace tovrane {

bool FakeSystemAudioSource::start(SamplesHandler onSamples, std::string& error) {
  std::lock_guard lock(mutex_);
  ++startCount_;
  // Cleared before the refusal check, so a refused start also ends a recording that was running.
  onSamples_ = nullptr;
  if (!refusal_.empty()) {
    error = refusal_;
    return false;
  }
  onSamples_ = std::move(onSamples);
  return true;
}

void FakeSystemAudioSource::stop() {
  std::lock_guard lock(mutex_);
  ++stopCount_;
  onSamples_ = nullptr;
}

void FakeSystemAudioSource::refuseWith(std::string description) {
  std::lock_guard lock(mutex_);
  refusal_ = std::move(description);
}

bool FakeSystemAudioSource::emit(const AudioSamples& samples) {
  // The handler is copied and called with the mutex released; a handler that calls stop() or
  // recording() would otherwise lock the same mutex twice.
  SamplesHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = onSamples_;
  }
  if (!handler) return false;
  handler(samples);
  return true;
}

bool FakeSystemAudioSource::recording() const {
  std::lock_guard lock(mutex_);
  return static_cast<bool>(onSamples_);
}

int FakeSystemAudioSource::startCount() const {
  std::lock_guard lock(mutex_);
  return startCount_;
}

int FakeSystemAudioSource::stopCount() const {
  std::lock_guard lock(mutex_);
  return stopCount_;
}

}  // namespace tovrane
