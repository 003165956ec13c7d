#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovrane {

// The two controls an output element may have.
enum class AudioControl { volume, mute };

// One output device as it was when opened: its elements are element 0 (the device as a whole)
// followed by its channels 1...n. Each element may or may not have a volume (0...1) and a mute
// (0 or 1), readable and settable or not. Writes go to the device at once; reads may show it as
// it was when opened or after this object's last write, since each use opens it anew. Used on
// one queue (the audio queue), never the main one: each call may wait on the sound server.
class AudioOutputDevice {
 public:
  virtual ~AudioOutputDevice() = default;

  // Stays the same for the device across restarts of the program.
  virtual const std::string& identifier() const = 0;
  // What the user calls it.
  virtual const std::string& name() const = 0;
  virtual const std::vector<std::uint32_t>& elements() const = 0;

  virtual bool has(std::uint32_t element, AudioControl control) = 0;
  virtual bool isSettable(std::uint32_t element, AudioControl control) = 0;
  // Nothing when the element lacks the control or it cannot be read.
  virtual std::optional<float> volume(std::uint32_t element) = 0;
  virtual std::optional<std::uint32_t> mute(std::uint32_t element) = 0;
  // False when the device refused the value.
  virtual bool setVolume(std::uint32_t element, float level) = 0;
  virtual bool setMute(std::uint32_t element, std::uint32_t muted) = 0;
};

// The system's current default output, opened anew for each use, so a change of output between
// two uses is followed at once. Used on one queue (the audio queue), never the main one.
class AudioOutputs {
 public:
  virtual ~AudioOutputs() = default;

  // Nothing when there is no default output (or no sound server).
  virtual std::unique_ptr<AudioOutputDevice> openDefault() = 0;
};

}  // namespace tovrane
