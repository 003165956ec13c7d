/*
 * Orders displays for showing and picks the one to use when the preferred display may no longer be
 * listed.
 */
#include "host/remote_display.h"

#include <algorithm>
#include <tuple>

namespace tovrane {

void sortRemoteDisplays(std::vector<RemoteDisplay>& displays) {
  std::stable_sort(
      displays.begin(), displays.end(), [](const RemoteDisplay& a, const RemoteDisplay& b) {
        // false sorts before true, hence the negation: with equal origins, a main display with id
        // 7 comes before another with id 3.
        return std::tuple(a.originX, !a.isMain, a.id) < std::tuple(b.originX, !b.isMain, b.id);
      });
}

std::optional<std::uint32_t> RemoteDisplay::resolvedSelection(
    const std::vector<RemoteDisplay>& displays, std::optional<std::uint32_t> preferred) {
  const auto listed = [&](auto predicate) {
    return std::find_if(displays.begin(), displays.end(), predicate);
  };
  if (preferred) {
    if (auto it = listed([&](const RemoteDisplay& d) { return d.id == *preferred; });
        it != displays.end()) {
      return it->id;
    }
  }
  if (auto it = listed([](const RemoteDisplay& d) { return d.isMain; }); it != displays.end()) {
    return it->id;
  }
  if (displays.empty()) return std::nullopt;
  // Sorting a copy leaves the caller's list in its own order.
  std::vector<RemoteDisplay> ordered = displays;
  sortRemoteDisplays(ordered);
  return ordered.front().id;
}

}  // namespace tovrane
