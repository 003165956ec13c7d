#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovrane::VideoFraming {

// The binary video frame a watching phone reads between its JSON lines: tag 1, a 4-byte length,
// then flags, numbers, the cursor object, the parameter sets of a key frame and the picture.
struct Frame {
  bool keyFrame = false;
  bool hevc = false;
  // Used only by HEVC key frames.
  std::vector<std::uint8_t> vps{};
  std::uint32_t sequence = 0;
  std::uint32_t presentationMs = 0;
  std::uint32_t cursorSequence = 0;
  // Compact JSON of the cursor object, or nothing.
  std::vector<std::uint8_t> cursor{};
  // Used only by key frames.
  std::vector<std::uint8_t> sps{};
  std::vector<std::uint8_t> pps{};
  // NAL units, each behind its 4-byte big-endian length.
  std::vector<std::uint8_t> avcc{};

  bool operator==(const Frame&) const = default;
};

inline constexpr std::uint16_t kVideoTag = 1;
inline constexpr std::size_t kHeaderSize = 6;
inline constexpr std::size_t kMaxCursorBytes = 2'048;
inline constexpr std::size_t kMaxParameterSetBytes = 512;
inline constexpr std::size_t kMaxBodyBytes = 4'000'000;

// The whole frame (header and body), or nothing when a field breaks a limit: a cursor over
// 2,048 bytes, a missing or over-long parameter set of a key frame, an empty picture, a body
// over 4,000,000 bytes.
std::optional<std::string> encode(const Frame& frame);

}  // namespace tovrane::VideoFraming
