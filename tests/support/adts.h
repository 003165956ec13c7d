#pragma once

#include <cstdint>
#include <vector>

namespace tovrane::test {

// One raw AAC-LC access unit (48 kHz, stereo) behind an ADTS header, so that decoders and
// probes that read a stream of AAC (faad, ffprobe) accept it.
std::vector<std::uint8_t> adtsFrame(const std::vector<std::uint8_t>& accessUnit);

}  // namespace tovrane::test
