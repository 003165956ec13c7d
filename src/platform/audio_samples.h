#pragma once

#include <chrono>
#include <vector>

namespace tovrane {

// A slice of recorded sound as 32-bit float samples, channels interleaved.
struct AudioSamples {
  int sampleRate = 48'000;
  int channelCount = 2;
  std::vector<float> samples{};
  // Recording time of the first frame on the recorder's clock.
  std::chrono::nanoseconds presentationTime{0};

  std::size_t frameCount() const {
    return channelCount > 0 ? samples.size() / static_cast<std::size_t>(channelCount) : 0;
  }
};

}  // namespace tovrane
