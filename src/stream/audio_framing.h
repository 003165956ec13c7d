#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tovrane::AudioFraming {

inline constexpr std::uint16_t kAudioTag = 2;
inline constexpr std::size_t kHeaderSize = 6;
inline constexpr std::size_t kMaxBodyBytes = 16'384;
// The body's own numbers ahead of the access unit.
inline constexpr std::size_t kBodyPrefixBytes = 8;

// The binary audio frame a listening phone reads between its JSON lines: tag 2, a 4-byte length,
// then the phone's audio number, the presentation time and one raw AAC access unit. Nothing
// when the access unit is empty or the body would exceed 16,384 bytes.
std::optional<std::string> encode(std::uint32_t sequence, std::uint32_t presentationMs,
                                  std::span<const std::uint8_t> accessUnit);

}  // namespace tovrane::AudioFraming
