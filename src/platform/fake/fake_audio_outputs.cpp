/*
 * Serves a test's in-memory description of an audio device through the AudioOutputDevice
 * interface. setDevice moves the description into shared storage, and openDefault wraps that same
 * storage in a new handle, so a value written through one handle shows in the others and in
 * device(). A later setDevice makes new storage, while handles opened before keep the old one.
 * Queries and writes share one lookup that treats a missing element and a missing control alike.
 */
#include "platform/fake/fake_audio_outputs.h"

#include <utility>
#include <vector>

namespace tovrane {

namespace {

class FakeDevice final : public AudioOutputDevice {
 public:
  explicit FakeDevice(std::shared_ptr<FakeAudioOutputs::Device> device)
      : device_(std::move(device)) {
    // The element numbers are copied once, in the map's ascending order. An element added to the
    // description later is found by the lookups but not listed by this handle.
    for (const auto& [element, controls] : device_->elements) elements_.push_back(element);
  }

  const std::string& identifier() const override { return device_->identifier; }
  const std::string& name() const override { return device_->name; }
  const std::vector<std::uint32_t>& elements() const override { return elements_; }

  bool has(std::uint32_t element, AudioControl control) override {
    const auto* found = find(element, control);
    return found != nullptr;
  }
  bool isSettable(std::uint32_t element, AudioControl control) override {
    const auto* found = find(element, control);
    return found != nullptr && found->settable;
  }
  std::optional<float> volume(std::uint32_t element) override {
    const auto* found = find(element, AudioControl::volume);
    if (found == nullptr || !found->readable) return std::nullopt;
    return static_cast<float>(found->value);
  }
  std::optional<std::uint32_t> mute(std::uint32_t element) override {
    const auto* found = find(element, AudioControl::mute);
    if (found == nullptr || !found->readable) return std::nullopt;
    return static_cast<std::uint32_t>(found->value);
  }
  bool setVolume(std::uint32_t element, float level) override {
    return set(element, AudioControl::volume, level);
  }
  bool setMute(std::uint32_t element, std::uint32_t muted) override {
    return set(element, AudioControl::mute, muted);
  }

 private:
  // The pointer leads into the shared description, so set() writes in place; it is null when the
  // element or the control is absent.
  FakeAudioOutputs::Control* find(std::uint32_t element, AudioControl control) {
    const auto found = device_->elements.find(element);
    if (found == device_->elements.end()) return nullptr;
    auto& result = control == AudioControl::volume ? found->second.volume : found->second.mute;
    return result.exists ? &result : nullptr;
  }
  bool set(std::uint32_t element, AudioControl control, double value) {
    auto* found = find(element, control);
    // A refused write leaves the old value. Readability is not checked, so an unreadable control
    // can still be set.
    if (found == nullptr || !found->settable || found->fails) return false;
    found->value = value;
    return true;
  }

  std::shared_ptr<FakeAudioOutputs::Device> device_;
  std::vector<std::uint32_t> elements_;
};

}  // namespace

FakeAudioOutputs::Device FakeAudioOutputs::masterDevice(double level, int channels) {
  Device device;
  device.elements[0].volume = {.exists = true, .value = level};
  device.elements[0].mute = {.exists = true, .value = 0};
  for (int channel = 1; channel <= channels; ++channel) {
    device.elements[static_cast<std::uint32_t>(channel)].volume = {.exists = true, .value = level};
  }
  return device;
}

FakeAudioOutputs::Device FakeAudioOutputs::channelDevice(std::initializer_list<double> levels) {
  Device device;
  // Element 0 is listed but has neither control, so has() is false for both.
  device.elements[0] = {};
  std::uint32_t channel = 0;
  for (const double level : levels) {
    // Counting starts at 1: levels {0.2, 0.5} become elements 1 and 2.
    device.elements[++channel].volume = {.exists = true, .value = level};
  }
  return device;
}

std::unique_ptr<AudioOutputDevice> FakeAudioOutputs::openDefault() {
  // Counted before the check, so opening with no device set counts too.
  ++opens_;
  if (!device_) return nullptr;
  return std::make_unique<FakeDevice>(device_);
}

void FakeAudioOutputs::setDevice(std::optional<Device> device) {
  device_ = device ? std::make_shared<Device>(std::move(*device)) : nullptr;
}

}  // namespace tovrane
