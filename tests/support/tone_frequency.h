#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tovrane::test {

// The frequency of a pure tone in Hz, from the first to the last rising zero crossing (each
// placed between its two samples); 0 without two crossings.
double toneFrequency(const std::vector<float>& samples, int sampleRate);

// Root mean square of the samples; 0 for none.
double rms(const std::vector<float>& samples);

// One channel of interleaved samples.
std::vector<float> channelOf(const std::vector<float>& interleaved, int channels, int channel);

}  // namespace tovrane::test

namespace tovrane::test {

// The stretch from the first to the last block of 1,024 samples whose RMS is above threshold,
// less one block at each end (where the tone fades in and out); empty when no block is loud.
std::vector<float> loudPart(const std::vector<float>& samples, double threshold);

// A sine of `frequency` Hz at half scale in both channels as raw float32le stereo at 48 kHz,
// which pacat plays.
void writeToneFile(const std::string& path, double seconds, double frequency = 440);

}  // namespace tovrane::test
