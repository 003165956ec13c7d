#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/display_source.h"

namespace tovrane {

// The desktop's displays as last read, for paths that run far too often to ask the X server each
// time (a reading grabs the server and walks every output). The list is read again on first use
// after the desktop reported a change. Main queue only.
class DisplaySnapshot {
 public:
  explicit DisplaySnapshot(DisplaySource& source) : source_(source) {}
  DisplaySnapshot(const DisplaySnapshot&) = delete;
  DisplaySnapshot& operator=(const DisplaySnapshot&) = delete;

  const std::vector<DisplayInfo>& displays();
  // Bounds of the display with this id; zero when it is not among the displays.
  DisplayBounds boundsOf(std::uint32_t display);
  // The desktop reported a change: the next use reads the list again.
  void invalidate() { displays_.reset(); }

 private:
  DisplaySource& source_;
  std::optional<std::vector<DisplayInfo>> displays_;
};

}  // namespace tovrane
