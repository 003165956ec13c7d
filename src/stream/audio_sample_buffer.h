#pragma once

#include <chrono>
#include <vector>

namespace tovrane {

// A slice of captured system audio as 32-bit float samples, channels interleaved.
struct AudioSampleBuffer {
  int sampleRate = 48'000;
  int channelCount = 2;
  std::vector<float> samples{};
  // Capture time of the first frame on the capture's media clock.
  std::chrono::nanoseconds presentationTime{0};
};

}  // namespace tovrane
