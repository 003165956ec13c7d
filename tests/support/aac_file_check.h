#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tovrane::test {

// Raw AAC-LC access units (48 kHz, stereo) written as an ADTS stream.
void writeAdtsFile(const std::filesystem::path& path,
                   const std::vector<std::vector<std::uint8_t>>& accessUnits);

// What ffprobe says of the file's first stream: "codec_name=aac", "sample_rate=48000", ...
std::string probeFirstStream(const std::filesystem::path& path);

// The file decoded by faad (not FFmpeg) to interleaved samples; nothing when faad fails.
struct DecodedSound {
  int channels = 0;
  int sampleRate = 0;
  std::vector<float> samples;
};
std::optional<DecodedSound> decodeWithFaad(const std::filesystem::path& path);

// Writes the access units to `path` as ADTS and expects ffprobe to read AAC-LC, 48 kHz, stereo,
// and faad to hear more than a second of a tone at `frequency` ± 1 % on both channels.
void expectAacTone(const std::filesystem::path& path,
                   const std::vector<std::vector<std::uint8_t>>& accessUnits,
                   double frequency = 440);

}  // namespace tovrane::test
