/*
 * Reads and appends unsigned integers most significant byte first, by shifts alone, so the host's
 * own byte order does not matter.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tovrane {

// Big-endian fields of datagram protocols.
inline std::uint16_t readUInt16(std::span<const std::uint8_t> bytes, std::size_t offset) {
  // Indexing is unchecked: the caller makes sure that offset + 1 is inside the span.
  return static_cast<std::uint16_t>((bytes[offset] << 8) | bytes[offset + 1]);
}

inline std::uint32_t readUInt32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  // Widened before shifting: as a plain int, a byte of 0x80 or more would reach the sign bit.
  return (std::uint32_t{bytes[offset]} << 24) | (std::uint32_t{bytes[offset + 1]} << 16) |
         (std::uint32_t{bytes[offset + 2]} << 8) | std::uint32_t{bytes[offset + 3]};
}

inline void appendUInt16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

inline void appendUInt32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  // High half first: 0x01020304 becomes 01 02 03 04.
  appendUInt16(out, static_cast<std::uint16_t>(value >> 16));
  appendUInt16(out, static_cast<std::uint16_t>(value));
}

}  // namespace tovrane
