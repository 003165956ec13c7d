/*
 * Checks encoded AAC with two outside tools. The access units are wrapped into an ADTS file,
 * ffprobe names the format of its stream, and faad decodes it to a WAV file that is parsed here by
 * hand. expectAacTone runs that whole path and then measures the tone of one channel at a time.
 * The steps share nothing but files on disk: the WAV lands beside the input and stays there.
 */
#include "support/aac_file_check.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>

#include "support/adts.h"
#include "support/run_program.h"
#include "support/tone_frequency.h"

namespace tovrane::test {

namespace {

// Goes from the highest byte down to the first, so the bytes 0x80 0xBB read with size 2 give
// 0xBB80, which is 48,000. The caller must have checked that offset + size lies within the bytes.
// The cast keeps a char above 0x7F from being sign-extended into the value.
std::uint32_t littleEndian(const std::string& bytes, std::size_t offset, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<std::uint8_t>(bytes[offset + i]);
  }
  return value;
}

}  // namespace

void writeAdtsFile(const std::filesystem::path& path,
                   const std::vector<std::vector<std::uint8_t>>& accessUnits) {
  std::ofstream out(path, std::ios::binary);
  for (const auto& unit : accessUnits) {
    const auto frame = adtsFrame(unit);
    out.write(reinterpret_cast<const char*>(frame.data()),
              static_cast<std::streamsize>(frame.size()));
  }
}

std::string probeFirstStream(const std::filesystem::path& path) {
  // noprint_wrappers=1 leaves out the section lines, so the output is plain key=value lines that
  // can be searched as text.
  return runProgram({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                     "stream=codec_name,profile,sample_rate,channels", "-of",
                     "default=noprint_wrappers=1", path.string()},
                    std::chrono::seconds(20))
      .output;
}

std::optional<DecodedSound> decodeWithFaad(const std::filesystem::path& path) {
  const auto wav = path.string() + ".wav";
  const auto result =
      runProgram({"faad", "-q", "-o", wav, path.string()}, std::chrono::seconds(20));
  if (result.exitCode != 0) return std::nullopt;
  std::ifstream in(wav, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  // The size test comes first because compare() throws when its offset lies past the end of a
  // short file.
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
    return std::nullopt;
  }
  DecodedSound sound;
  // Stays 0 until a "fmt " chunk was read, so a "data" chunk that comes before it is skipped.
  int bits = 0;
  // Chunks after the RIFF header: "fmt " then "data" (faad writes 16-bit PCM by default).
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id = bytes.substr(at, 4);
    const std::size_t size = littleEndian(bytes, at + 4, 4);
    const std::size_t body = at + 8;
    if (id == "fmt " && body + 16 <= bytes.size()) {
      sound.channels = static_cast<int>(littleEndian(bytes, body + 2, 2));
      sound.sampleRate = static_cast<int>(littleEndian(bytes, body + 4, 4));
      bits = static_cast<int>(littleEndian(bytes, body + 14, 2));
    } else if (id == "data" && bits == 16) {
      // A chunk size larger than the rest of the file is cut to the file's end, and a lone last
      // byte is dropped by the loop's bound.
      const std::size_t end = std::min(bytes.size(), body + size);
      for (std::size_t i = body; i + 2 <= end; i += 2) {
        const auto value = static_cast<std::int16_t>(littleEndian(bytes, i, 2));
        // Maps the 16-bit range to -1.0 up to just under 1.0.
        sound.samples.push_back(static_cast<float>(value) / 32768.0f);
      }
      return sound;
    }
    // RIFF pads chunks to an even length: a chunk of 5 bytes moves the offset on by 6.
    at = body + size + (size % 2);
  }
  return std::nullopt;
}

void expectAacTone(const std::filesystem::path& path,
                   const std::vector<std::vector<std::uint8_t>>& accessUnits, double frequency) {
  constexpr int kRate = 48'000;
  writeAdtsFile(path, accessUnits);
  const auto probe = probeFirstStream(path);
  EXPECT_NE(probe.find("codec_name=aac"), std::string::npos) << probe;
  EXPECT_NE(probe.find("profile=LC"), std::string::npos) << probe;
  EXPECT_NE(probe.find("sample_rate=48000"), std::string::npos) << probe;
  EXPECT_NE(probe.find("channels=2"), std::string::npos) << probe;

  const auto decoded = decodeWithFaad(path);
  // A failed ASSERT returns from this function, so the lines below always have a decoded sound.
  ASSERT_TRUE(decoded) << "faad could not decode " << path;
  EXPECT_EQ(decoded->channels, 2);
  EXPECT_EQ(decoded->sampleRate, kRate);
  for (int channel = 0; channel < decoded->channels; ++channel) {
    const auto tone = loudPart(channelOf(decoded->samples, decoded->channels, channel), 0.1);
    EXPECT_GT(tone.size(), std::size_t{kRate}) << "faad heard no tone on channel " << channel;
    // The tolerance is 1 % of the frequency: 4.4 Hz either way for 440 Hz.
    EXPECT_NEAR(toneFrequency(tone, kRate), frequency, frequency / 100) << "channel " << channel;
  }
}

}  // namespace tovrane::test
