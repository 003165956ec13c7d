#pragma once

#include <memory>

#include "platform/window_server.h"

namespace tovrane {

// The desktop's windows through an EWMH window manager, over a connection of its own: the
// stacking list, window types and states, frame extents, struts of panels, icons and the
// requests to activate and place a window. Main thread only. A display that cannot be opened
// now is tried again at the next call.
class EwmhWindowServer final : public WindowServer {
 public:
  // displayName nullptr means $DISPLAY.
  explicit EwmhWindowServer(const char* displayName = nullptr);
  ~EwmhWindowServer() override;
  EwmhWindowServer(const EwmhWindowServer&) = delete;
  EwmhWindowServer& operator=(const EwmhWindowServer&) = delete;

  std::vector<WindowFacts> windows() override;
  std::optional<std::uint32_t> activeWindow() override;
  std::optional<std::int32_t> windowProcess(std::uint32_t window) override;
  std::vector<DesktopPanel> panels() override;
  std::optional<std::vector<std::uint8_t>> iconPNG(std::uint32_t window, int side) override;
  std::optional<std::uint64_t> processStartTime(std::int32_t pid) override;
  bool activate(std::uint32_t window) override;
  ActiveWindow activeWindowGeometry() override;
  bool place(std::uint32_t window, const DisplayBounds& frame, bool resize) override;
  ApplicationNames activeApplicationNames() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The start time (clock ticks since boot, field 22) in the text of /proc/PID/stat; none when
// the text does not have it.
std::optional<std::uint64_t> startTimeInProcStat(const std::string& stat);

// The icon of the sizes in an _NET_WM_ICON value (width, height, then width x height ARGB
// pixels, repeated) that suits side: the smallest at least side wide and high, else the
// largest. None when the value holds no whole icon.
struct ArgbIcon {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};
std::optional<ArgbIcon> pickIcon(const std::vector<unsigned long>& value, int side);

}  // namespace tovrane
