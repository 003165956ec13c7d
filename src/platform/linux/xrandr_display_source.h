#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/task_queue.h"
#include "platform/display_source.h"

namespace tovrane {

// The displays of an X server: its RandR monitors. A display's id is its monitor's name atom,
// its name the product name in the EDID of its first output, else the output's name. The main
// display is the primary monitor; failing that, the monitor at (0,0); failing that, the leftmost.
// activeDisplays() and setChangeHandler() run on the main thread with their own connection; a
// second connection, used only by a watcher thread, waits for RandR change events and posts the
// change handler to the main queue.
class XrandrDisplaySource final : public DisplaySource {
 public:
  // displayName nullptr means $DISPLAY. Throws std::runtime_error when the display cannot be
  // opened or its server lacks RandR 1.5.
  explicit XrandrDisplaySource(TaskQueue& mainQueue, const char* displayName = nullptr);
  ~XrandrDisplaySource() override;
  XrandrDisplaySource(const XrandrDisplaySource&) = delete;
  XrandrDisplaySource& operator=(const XrandrDisplaySource&) = delete;

  std::vector<DisplayInfo> activeDisplays() override;
  void setChangeHandler(std::function<void()> handler) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The monitor name stored in an EDID block (display descriptor 0xFC), printable ASCII only;
// empty when the block carries none or is not an EDID.
std::string edidProductName(std::span<const std::uint8_t> edid);

// Sets isMain on exactly one display of a non-empty list: the primary one when given, else the
// first at (0,0), else the first in display order (leftmost, then lowest id).
void markMainDisplay(std::vector<DisplayInfo>& displays, std::optional<std::size_t> primary);

}  // namespace tovrane
