/*
 * Filters window facts down to those worth offering and derives the key that groups windows by
 * application. Both frontmostApp overloads end in AppIdentity::of, so their results compare
 * directly with keys made from listed windows.
 */
#include "control/window_catalog.h"

namespace tovrane {

bool WindowCatalog::isListed(const WindowFacts& window, std::int32_t ownPid) {
  if (window.kind != WindowKind::normal && window.kind != WindowKind::dialog) return false;
  if (!window.viewable || window.hidden || window.skipTaskbar || !window.onCurrentDesktop) {
    return false;
  }
  // A window that reports no opacity passes. The negated comparison turns away NaN as well as
  // values up to and including the limit.
  if (window.opacity && !(*window.opacity > kMinOpacity)) return false;
  if (window.pid && *window.pid == ownPid) return false;
  return window.frame.width >= kMinWidth && window.frame.height >= kMinHeight;
}

std::vector<WindowFacts> WindowCatalog::list(const std::vector<WindowFacts>& windows,
                                             std::int32_t ownPid) {
  std::vector<WindowFacts> listed;
  for (const auto& window : windows) {
    if (!isListed(window, ownPid)) continue;
    listed.push_back(window);
    if (listed.size() == kMaxWindows) break;
  }
  return listed;
}

AppIdentity AppIdentity::of(const WindowFacts& window) {
  // Pids are positive; a window without one is keyed by its (negated) id.
  if (window.pid && *window.pid > 0) return {*window.pid};
  // Negative keys cannot meet a pid: id 0 gives -1 and id 5 gives -6. Widening before the negation
  // avoids unsigned wrap-around.
  return {-static_cast<std::int64_t>(window.id) - 1};
}

std::optional<AppIdentity> frontmostApp(const std::vector<WindowFacts>& windows,
                                        std::optional<std::uint32_t> activeWindow) {
  if (!activeWindow) return std::nullopt;
  for (const auto& window : windows) {
    if (window.id == *activeWindow) return AppIdentity::of(window);
  }
  return std::nullopt;
}

std::optional<AppIdentity> frontmostApp(WindowServer& server) {
  const auto active = server.activeWindow();
  if (!active) return std::nullopt;
  // Only id and pid are filled in, as AppIdentity::of reads nothing else.
  WindowFacts window;
  window.id = *active;
  window.pid = server.windowProcess(*active);
  return AppIdentity::of(window);
}

}  // namespace tovrane
