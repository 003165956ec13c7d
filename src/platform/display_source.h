#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tovrane {

// A rectangle in the global display space: points (pixels on X11), y growing downwards, in the
// desktop's own coordinates (the X root window), the same space pointer and window positions use.
struct DisplayBounds {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  double minX() const { return x; }
  double maxX() const { return x + width; }
  double minY() const { return y; }
  double maxY() const { return y + height; }

  bool operator==(const DisplayBounds&) const = default;
};

// One active display as the desktop reports it.
struct DisplayInfo {
  std::uint32_t id = 0;  // stable while the display stays connected
  std::string name;      // UTF-8; empty when the desktop knows no name for it
  DisplayBounds bounds;
  double refreshRate = 0;  // Hz; 0 when unknown (virtual displays)
  bool isMain = false;     // exactly one display of a non-empty list is the main one

  bool operator==(const DisplayInfo&) const = default;
};

// The desktop's displays. Main thread only: the host queue receives the list as values.
class DisplaySource {
 public:
  virtual ~DisplaySource() = default;

  // The active displays, in the desktop's own order; empty when there are none.
  virtual std::vector<DisplayInfo> activeDisplays() = 0;

  // The handler runs on the main thread after the display configuration may have changed
  // (displays added, removed, moved, resized, the main display changed); a burst of changes may
  // arrive as one call, and a call may come without a visible change. Replaces the previous
  // handler; an empty function stops the calls.
  virtual void setChangeHandler(std::function<void()> handler) = 0;
};

}  // namespace tovrane
