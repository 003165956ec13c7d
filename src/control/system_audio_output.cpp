/*
 * Reads and changes the level and mute of the default output, which is opened afresh on each
 * public call, so a switch of output between calls is followed. volumeElements picks what to
 * write, readState turns the device's levels and mutes into one state, and both changing calls end
 * with a fresh readState, so the answer holds what the device reports and not what was asked. The
 * map of saved levels, keyed by device identifier, links the calls: muteByZeroing fills and
 * consumes it, setVolume drops an entry, and readState needs it to tell a mute from a plain zero.
 */
#include "control/system_audio_output.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/settings.h"

namespace tovrane {

namespace {

std::optional<AudioOutputError> setLevel(AudioOutputDevice& device, std::uint32_t element,
                                         float level) {
  if (!device.isSettable(element, AudioControl::volume)) return AudioOutputError::unsupported;
  if (!device.setVolume(element, level)) return AudioOutputError::operation;
  return std::nullopt;
}

std::optional<AudioOutputError> setMuted(AudioOutputDevice& device, std::uint32_t element,
                                         std::uint32_t muted) {
  if (!device.isSettable(element, AudioControl::mute)) return AudioOutputError::unsupported;
  if (!device.setMute(element, muted)) return AudioOutputError::operation;
  return std::nullopt;
}

// The mute must be readable as well as settable, because toggleMute picks the new value from the
// state it reads and reports the state again afterwards.
bool hasUsableMute(AudioOutputDevice& device, std::uint32_t element) {
  return device.isSettable(element, AudioControl::mute) && device.mute(element).has_value();
}

}  // namespace

std::string_view describe(AudioOutputError error) {
  switch (error) {
    case AudioOutputError::unavailable:
      return "No audio output is available on the Mac.";
    case AudioOutputError::unsupported:
      return "This audio output uses its own volume controls. Adjust the volume on the speaker, "
             "display or receiver.";
    case AudioOutputError::operation:
      break;
  }
  return "The Mac could not change the volume. Check the selected audio output.";
}

SystemAudioOutput::SystemAudioOutput(AudioOutputs& outputs, Settings* store)
    : outputs_(outputs), store_(store) {
  if (store_ == nullptr) return;
  const auto stored = store_->stringValue(kStoreKey);
  if (!stored) return;
  // A value that does not decode leaves the map empty, as if nothing had been muted.
  if (auto decoded = muted_levels::decode(*stored)) mutedLevels_ = std::move(*decoded);
}

std::vector<std::uint32_t> SystemAudioOutput::volumeElements(AudioOutputDevice& device) {
  std::vector<std::uint32_t> readable;
  for (const auto element : device.elements()) {
    if (device.volume(element)) readable.push_back(element);
  }
  // A settable element 0 is returned alone, so the channels are not written as well. If element 0
  // can be read but not set while 1 and 2 can be set, the result is 1 and 2.
  if (std::find(readable.begin(), readable.end(), 0u) != readable.end() &&
      device.isSettable(0, AudioControl::volume)) {
    return {0};
  }
  std::vector<std::uint32_t> channels;
  for (const auto element : readable) {
    if (element != 0 && device.isSettable(element, AudioControl::volume)) {
      channels.push_back(element);
    }
  }
  return channels;
}

VolumeState SystemAudioOutput::readState(AudioOutputDevice& device) const {
  const auto settable = volumeElements(device);
  // With nothing settable the level is still read from whatever elements report one, so the phone
  // can show it although supported is false.
  const auto& read = settable.empty() ? device.elements() : settable;
  std::optional<float> loudest;
  for (const auto element : read) {
    // The first level read seeds the maximum; elements without a readable level are passed over.
    if (const auto level = device.volume(element)) loudest = std::max(loudest.value_or(*level), *level);
  }
  VolumeState state;
  bool zeroed = false;
  if (loudest) {
    const double capped = std::min(static_cast<double>(*loudest), 1.0);
    state.value = capped < 0 ? 0 : static_cast<int>(std::lround(capped * 100));
    state.hasLevel = true;
    // Tests the raw level, not the rounded percent: 0.004 shows as 0 percent but does not count as
    // zeroed.
    zeroed = *loudest == 0;
  }
  bool muteOn = false;
  // One muted element is enough to report the whole output as muted.
  for (const auto element : device.elements()) {
    const auto mute = device.mute(element);
    if (mute && *mute != 0) muteOn = true;
  }
  // A volume the user turned down to zero is not muted; only one the host zeroed is.
  state.muted = muteOn || (zeroed && mutedLevels_.contains(device.identifier()));
  state.supported = !settable.empty();
  state.output = device.name();
  return state;
}

VolumeResult SystemAudioOutput::currentState() {
  const auto device = outputs_.openDefault();
  if (!device) return AudioOutputError::unavailable;
  return readState(*device);
}

VolumeResult SystemAudioOutput::setVolume(std::optional<double> target, double step) {
  const auto device = outputs_.openDefault();
  if (!device) return AudioOutputError::unavailable;
  const VolumeState before = readState(*device);
  // A pure read is answered before the support check, so it also succeeds on an output whose
  // volume cannot be set.
  if (!target && step == 0) return before;
  if (!before.supported || !before.hasLevel) return AudioOutputError::unsupported;

  // A step counts from the rounded percent: at 46 percent, a step of 5 gives 51. NaN is caught
  // first because clamp would pass it through; infinities end at 0 or 100.
  double percent = target ? *target : before.value + step;
  percent = std::isnan(percent) ? 0 : std::clamp(percent, 0.0, 100.0);
  const auto level = static_cast<float>(percent / 100);

  const auto elements = volumeElements(*device);
  // All levels are read before the first write, since the scaling below needs the old loudest
  // level and the old ratios.
  std::vector<std::optional<float>> current;
  float loudest = 0;
  for (const auto element : elements) {
    current.push_back(device->volume(element));
    if (current.back()) loudest = std::max(loudest, *current.back());
  }
  // Keep the ratio between channels while the loudest one moves to the new level.
  const bool keepBalance = loudest > 0 && elements.size() >= 2;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    // With channels at 0.8 and 0.4 and a new level of 0.5, the loudest is 0.8, so they become 0.5
    // and 0.25. A channel that gives no level counts as the loudest and gets the full new level.
    // When every level is 0 there is no ratio to keep, and the division is avoided by giving each
    // channel the level itself.
    const float next = keepBalance ? current[i].value_or(loudest) * level / loudest : level;
    if (const auto error = setLevel(*device, elements[i], next)) return *error;
  }
  // A level above zero also unmutes, and the saved levels go because restoring them later would
  // undo this choice. Setting zero leaves mutes and saved levels as they are.
  if (level > 0) {
    for (const auto element : device->elements()) {
      const auto mute = device->mute(element);
      if (!mute || *mute == 0) continue;
      if (const auto error = setMuted(*device, element, 0)) return *error;
    }
    if (mutedLevels_.erase(device->identifier()) > 0) persist();
  }
  return readState(*device);
}

VolumeResult SystemAudioOutput::toggleMute() {
  const auto device = outputs_.openDefault();
  if (!device) return AudioOutputError::unavailable;
  // The one new value goes to each element, so channels that differ end up alike: if only one is
  // muted, the output reads as muted and all are unmuted.
  const std::uint32_t muted = readState(*device).muted ? 0 : 1;

  if (hasUsableMute(*device, 0)) {
    if (const auto error = setMuted(*device, 0, muted)) return *error;
    return readState(*device);
  }
  std::vector<std::uint32_t> channels;
  for (const auto element : device->elements()) {
    if (element != 0) channels.push_back(element);
  }
  // The channel mutes are used only if every channel has one, since otherwise some channels would
  // go on sounding. The empty check matters because all_of is true for an empty list.
  if (!channels.empty() && std::all_of(channels.begin(), channels.end(), [&](auto element) {
        return hasUsableMute(*device, element);
      })) {
    for (const auto element : channels) {
      if (const auto error = setMuted(*device, element, muted)) return *error;
    }
    return readState(*device);
  }
  const auto elements = volumeElements(*device);
  if (elements.empty()) return AudioOutputError::unsupported;
  if (const auto error = muteByZeroing(*device, elements)) return *error;
  return readState(*device);
}

std::optional<AudioOutputError> SystemAudioOutput::muteByZeroing(
    AudioOutputDevice& device, const std::vector<std::uint32_t>& elements) {
  const std::string& id = device.identifier();
  const auto saved = mutedLevels_.find(id);
  // An element whose level cannot be read compares unequal to 0, so it prevents the restore.
  const bool allZero = std::all_of(elements.begin(), elements.end(), [&](auto element) {
    return device.volume(element) == 0.0f;
  });
  if (saved != mutedLevels_.end() && allZero) {
    for (const auto element : elements) {
      const auto level = saved->second.find(element);
      // An element that was not among the saved ones stays at zero.
      const float value = level == saved->second.end() ? 0.0f : level->second;
      if (const auto error = setLevel(device, element, value)) return error;
    }
    // Forgotten only once every level is back; a failure above returns with the saved levels kept.
    mutedLevels_.erase(id);
    persist();
    return std::nullopt;
  }
  // The user raised a level since the last mute, or nothing is saved: save and zero.
  auto& levels = mutedLevels_[id];
  levels.clear();
  for (const auto element : elements) levels[element] = device.volume(element).value_or(0.0f);
  // Stored before the first level is zeroed, so a stop half-way cannot lose the old levels.
  persist();
  for (const auto element : elements) {
    if (const auto error = setLevel(device, element, 0)) return error;
  }
  return std::nullopt;
}

void SystemAudioOutput::persist() {
  // Writes the whole map, all devices included, each time; without a store the levels last only as
  // long as this object.
  if (store_ != nullptr) store_->setValue(kStoreKey, muted_levels::encode(mutedLevels_));
}

}  // namespace tovrane
