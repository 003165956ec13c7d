#pragma once

#include <cstdint>
#include <string>

namespace tovrane {

// Appends the low `bytes` bytes of value, most significant first, as the media frames carry
// their numbers.
inline void appendBigEndian(std::string& out, std::uint64_t value, int bytes) {
  for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) {
    out.push_back(static_cast<char>((value >> shift) & 0xFF));
  }
}

}  // namespace tovrane
