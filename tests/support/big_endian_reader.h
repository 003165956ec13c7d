#pragma once

#include <cstdint>
#include <string>

namespace tovrane::test {

// The unsigned big-endian number of `size` bytes at offset, as the media frames write them.
inline std::uint32_t readBigEndian(const std::string& bytes, std::size_t offset, int size) {
  std::uint32_t value = 0;
  for (int i = 0; i < size; ++i) {
    value = (value << 8) | static_cast<std::uint8_t>(bytes[offset + i]);
  }
  return value;
}

}  // namespace tovrane::test
