/*
 * Measures and makes test tones: it estimates pitch and loudness, picks one channel or the steady
 * loud stretch out of a recording, and writes a sine to a file.
 */
#include "support/tone_frequency.h"

#include <cmath>
#include <fstream>
#include <numbers>
#include <optional>

namespace tovrane::test {

double toneFrequency(const std::vector<float>& samples, int sampleRate) {
  std::optional<double> first;
  double last = 0;
  int crossings = 0;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    // A sample of exactly 0 counts once: -1, 0, 1 is one crossing. The strict test on the left
    // also keeps the divisor below from being zero.
    if (samples[i - 1] < 0 && samples[i] >= 0) {
      // Straight-line interpolation between the samples: -0.25 at index 10 and 0.75 at 11 cross at
      // 10.25.
      const double at = static_cast<double>(i - 1) + samples[i - 1] / (samples[i - 1] - samples[i]);
      if (!first) first = at;
      last = at;
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  // Crossings at 10, 58 and 106 span two periods in 96 samples, so at 48000 Hz the result is 2 *
  // 48000 / 96 = 1000 Hz.
  return (crossings - 1) * sampleRate / (last - *first);
}

double rms(const std::vector<float>& samples) {
  if (samples.empty()) return 0;
  double sum = 0;
  for (const float sample : samples) sum += double{sample} * sample;
  return std::sqrt(sum / static_cast<double>(samples.size()));
}

std::vector<float> channelOf(const std::vector<float>& interleaved, int channels, int channel) {
  std::vector<float> out;
  // With 2 channels, channel 1 takes indexes 1, 3, 5. channels must be at least 1 for the index to
  // advance.
  for (std::size_t i = static_cast<std::size_t>(channel); i < interleaved.size();
       i += static_cast<std::size_t>(channels)) {
    out.push_back(interleaved[i]);
  }
  return out;
}

}  // namespace tovrane::test

namespace tovrane::test {

std::vector<float> loudPart(const std::vector<float>& samples, double threshold) {
  constexpr std::size_t kBlock = 1'024;
  std::optional<std::size_t> first;
  std::size_t last = 0;
  for (std::size_t block = 0; (block + 1) * kBlock <= samples.size(); ++block) {
    const std::vector<float> part(samples.begin() + block * kBlock,
                                  samples.begin() + (block + 1) * kBlock);
    if (rms(part) <= threshold) continue;
    if (!first) first = block;
    last = block;
  }
  // The first and last loud blocks may be loud only in part, so both are dropped. With loud blocks
  // 3 to 7, blocks 4 to 6 remain, samples 4096 up to 7168. Fewer than three blocks leave nothing.
  if (!first || last < *first + 2) return {};
  return {samples.begin() + (*first + 1) * kBlock, samples.begin() + last * kBlock};
}

void writeToneFile(const std::string& path, double seconds, double frequency) {
  constexpr int kRate = 48'000;
  std::ofstream out(path, std::ios::binary);
  const auto frames = static_cast<std::size_t>(seconds * kRate);
  for (std::size_t i = 0; i < frames; ++i) {
    const auto value = static_cast<float>(
        0.5 * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / kRate));
    // The same value goes to left and right as raw floats in native byte order, without a header.
    // Half a second is 24000 frames of 8 bytes, 192000 bytes.
    out.write(reinterpret_cast<const char*>(&value), sizeof value);
    out.write(reinterpret_cast<const char*>(&value), sizeof value);
  }
}

}  // namespace tovrane::test
