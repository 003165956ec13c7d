#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/window_server.h"

namespace tovrane {

// The windows a phone may switch to: ordinary application windows that are on screen, front
// to back. Panels, the desktop, hidden, nearly transparent and tiny windows, windows kept off
// the task bar or on another virtual desktop, and this program's own windows are left out.
class WindowCatalog {
 public:
  static constexpr std::size_t kMaxWindows = 40;
  static constexpr double kMinOpacity = 0.05;  // exclusive
  static constexpr double kMinWidth = 100;
  static constexpr double kMinHeight = 60;

  // At most kMaxWindows entries, in the order given.
  static std::vector<WindowFacts> list(const std::vector<WindowFacts>& windows,
                                       std::int32_t ownPid);
  static bool isListed(const WindowFacts& window, std::int32_t ownPid);
};

// An application as the window switcher groups windows: a process, or a window that names no
// process, which then stands for an application of its own.
struct AppIdentity {
  std::int64_t key = 0;

  static AppIdentity of(const WindowFacts& window);
  bool operator==(const AppIdentity&) const = default;
  auto operator<=>(const AppIdentity&) const = default;
};

// The application of the active window, looked up among all windows; none without one.
std::optional<AppIdentity> frontmostApp(const std::vector<WindowFacts>& windows,
                                        std::optional<std::uint32_t> activeWindow);
// The same asked of the window server for the active window alone, which is cheaper than
// reading every window. Main thread only.
std::optional<AppIdentity> frontmostApp(WindowServer& server);

}  // namespace tovrane
