#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "control/muted_levels.h"
#include "platform/audio_output_device.h"

namespace tovrane {

class Settings;

// What the phone's volume slider shows.
struct VolumeState {
  int value = 0;          // percent, 0...100; meaningless without hasLevel
  bool hasLevel = false;  // at least one level could be read
  bool muted = false;
  bool supported = false;  // the output has settable volume elements
  std::string output;      // the output's name

  bool operator==(const VolumeState&) const = default;
};

enum class AudioOutputError { unavailable, unsupported, operation };

// The user-visible description of each error.
std::string_view describe(AudioOutputError error);

using VolumeResult = std::variant<VolumeState, AudioOutputError>;

// The output volume as the phone changes it. Works on whichever elements of the default output
// are settable: the whole device when it has a settable volume, else its channels, whose balance
// a new level keeps. Mutes with the device's mute, else the channels' mutes, else by saving the
// levels and zeroing them; the saved levels are stored under kStoreKey, so a restart can still
// restore them. One thread at a time: the audio queue, since the sound server may be slow to
// answer.
class SystemAudioOutput {
 public:
  static constexpr std::string_view kStoreKey = "audioMuteLevels.v1";

  // Loads the saved levels from the store (when there is one and its value keeps every limit).
  SystemAudioOutput(AudioOutputs& outputs, Settings* store);

  // The default output's state, or `unavailable`.
  VolumeResult currentState();
  // Sets the volume to target percent, or moves it by step percent without a target; neither
  // only reads. Returns the state afterwards.
  VolumeResult setVolume(std::optional<double> target, double step);
  VolumeResult toggleMute();

  VolumeState readState(AudioOutputDevice& device) const;
  // The elements through which the volume is set: element 0 when its volume is settable, else
  // the channels whose volume can be read and set.
  static std::vector<std::uint32_t> volumeElements(AudioOutputDevice& device);

  const MutedLevels& mutedLevels() const { return mutedLevels_; }

 private:
  void persist();
  // Restores or saves-and-zeroes the levels of `elements`.
  std::optional<AudioOutputError> muteByZeroing(AudioOutputDevice& device,
                                                const std::vector<std::uint32_t>& elements);

  AudioOutputs& outputs_;
  Settings* store_;
  MutedLevels mutedLevels_;
};

}  // namespace tovrane
