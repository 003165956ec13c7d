/*
 * Joins the catalogue, the geometry and the icon cache into the entries sent for the window
 * switcher. Each window must pass the catalogue, then find a display, then yield a rectangle,
 * before it can carry a mark or an icon.
 */
#include "control/window_list.h"

#include <set>

#include "control/window_catalog.h"

namespace tovrane {

std::vector<RemoteWindow> currentWindows(WindowServer& server, AppIconCache& icons,
                                         const std::vector<PlacedDisplay>& displays,
                                         std::int32_t ownPid) {
  const auto all = server.windows();
  // Searches all windows, so the front application is known even when its active window is not
  // itself listed.
  const auto front = frontmostApp(all, server.activeWindow());
  bool frontMarked = false;
  std::set<AppIdentity> withIcon;
  std::vector<RemoteWindow> listed;
  for (const auto& window : WindowCatalog::list(all, ownPid)) {
    const auto display = displayForWindow(displays, window.frame);
    if (!display) continue;
    const auto rect = normalizedRect(window.frame, display->bounds);
    if (!rect) continue;
    const AppIdentity app = AppIdentity::of(window);
    RemoteWindow entry{.id = window.id,
                       .app = window.app,
                       .title = window.title,
                       .displayID = display->id,
                       .rect = *rect,
                       .isFront = false,
                       .icon = std::nullopt};
    if (front && !frontMarked && app == *front) {
      entry.isFront = true;
      frontMarked = true;
    }
    // insert succeeds only for an application's first entry. Skipped windows never get here, so
    // they cannot use up the icon.
    if (withIcon.insert(app).second) entry.icon = icons.icon(window);
    listed.push_back(std::move(entry));
  }
  return listed;
}

}  // namespace tovrane
