/*
 * Reads the display list on first use and answers from that copy until it is invalidated.
 */
#include "host/display_snapshot.h"

namespace tovrane {

const std::vector<DisplayInfo>& DisplaySnapshot::displays() {
  // An empty list counts as read too.
  if (!displays_) displays_ = source_.activeDisplays();
  return *displays_;
}

DisplayBounds DisplaySnapshot::boundsOf(std::uint32_t display) {
  for (const DisplayInfo& info : displays()) {
    if (info.id == display) return info.bounds;
  }
  return {};
}

}  // namespace tovrane
