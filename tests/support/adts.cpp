/*
 * Packs a 7-byte ADTS header bit by bit and puts it in front of a copy of the access unit.
 */
#include "support/adts.h"

#include <algorithm>
#include <iterator>

namespace tovrane::test {

std::vector<std::uint8_t> adtsFrame(const std::vector<std::uint8_t>& accessUnit) {
  constexpr unsigned kProfileLC = 1;          // object type 2, minus one
  constexpr unsigned kFrequencyIndex48k = 3;  // 48,000 Hz
  constexpr unsigned kChannelConfiguration = 2;
  // The length counts the header too and is split 2, 8 and 3 bits over three header bytes. A unit
  // of 300 bytes gives 307, stored as 0, 0x26 and 3. The field has 13 bits, so a unit may be at
  // most 8,184 bytes.
  const std::size_t length = accessUnit.size() + 7;
  const std::uint8_t header[] = {
      0xFF,
      0xF1,  // MPEG-4, layer 0, no CRC
      static_cast<std::uint8_t>((kProfileLC << 6) | (kFrequencyIndex48k << 2) |
                                (kChannelConfiguration >> 2)),
      static_cast<std::uint8_t>(((kChannelConfiguration & 3) << 6) | ((length >> 11) & 0x03)),
      static_cast<std::uint8_t>((length >> 3) & 0xFF),
      static_cast<std::uint8_t>(((length & 0x07) << 5) | 0x1F),
      0xFC,  // buffer fullness 0x7FF (variable), one raw data block
  };
  std::vector<std::uint8_t> frame(length);
  std::copy(std::begin(header), std::end(header), frame.begin());
  std::copy(accessUnit.begin(), accessUnit.end(), frame.begin() + sizeof(header));
  return frame;
}

}  // namespace tovrane::test
