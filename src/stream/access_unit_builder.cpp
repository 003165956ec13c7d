/*
 * Sorts an encoder's NAL units into one output: parameter sets into their own fields, all others
 * into avcc, each behind its length.
 */
#include "stream/access_unit_builder.h"

namespace tovrane {

namespace {

enum : int { kH264Sps = 7, kH264Pps = 8, kHevcVps = 32, kHevcSps = 33, kHevcPps = 34 };

}  // namespace

AccessUnitBuilder::AccessUnitBuilder(ScreenVideoEncoder::Output& output, bool hevc)
    : output_(output), hevc_(hevc) {
  output_.hevc = hevc;
}

void AccessUnitBuilder::add(const std::uint8_t* unit, std::size_t size) {
  if (size == 0) return;
  // The unit must start at its NAL header, without a start code: H.264 0x67 gives 7, HEVC 0x40
  // gives 32.
  const int type = hevc_ ? (unit[0] >> 1) & 0x3F : unit[0] & 0x1F;
  std::vector<std::uint8_t>* set = nullptr;
  if (hevc_) {
    if (type == kHevcVps) set = &output_.vps;
    if (type == kHevcSps) set = &output_.sps;
    if (type == kHevcPps) set = &output_.pps;
  } else {
    if (type == kH264Sps) set = &output_.sps;
    if (type == kH264Pps) set = &output_.pps;
  }
  if (set != nullptr) {
    // Replaces, so a repeated set leaves only the latest.
    set->assign(unit, unit + size);
    return;
  }
  auto& picture = output_.avcc;
  // Four-byte big-endian length: 258 bytes gives 00 00 01 02.
  for (int shift = 24; shift >= 0; shift -= 8) {
    picture.push_back(static_cast<std::uint8_t>((size >> shift) & 0xFF));
  }
  picture.insert(picture.end(), unit, unit + size);
}

}  // namespace tovrane
