#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/audio_output_device.h"

namespace tovrane {

// Audio outputs for tests: one default device (or none) whose elements and controls a test
// describes, with switches for a control that is missing, read-only, unreadable or refuses
// values. Counts how often a device was opened.
class FakeAudioOutputs final : public AudioOutputs {
 public:
  struct Control {
    bool exists = false;
    bool settable = true;
    bool readable = true;
    bool fails = false;
    double value = 0;
  };
  struct Element {
    Control volume;
    Control mute;
  };
  struct Device {
    std::string identifier = "fake-output";
    std::string name = "Hangszórók";
    std::map<std::uint32_t, Element> elements;
  };

  // A device with a settable master volume and mute on element 0 and `channels` channels with
  // settable volumes.
  static Device masterDevice(double level, int channels = 2);
  // A device with channel volumes only: no master volume, no mute anywhere.
  static Device channelDevice(std::initializer_list<double> levels);

  std::unique_ptr<AudioOutputDevice> openDefault() override;

  void setDevice(std::optional<Device> device);
  // The default device; the test must have set one.
  Device& device() { return *device_; }
  int openCount() const { return opens_; }

 private:
  std::shared_ptr<Device> device_;
  int opens_ = 0;
};

}  // namespace tovrane
