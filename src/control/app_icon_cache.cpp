#include "control/app_icon_cache.h"

#include "control/remote_window.h"

namespace tovrane {

std::optional<std::vector<std::uint8_t>> AppIconCache::icon(const WindowFacts& window) {
  Key key{AppIdentity::of(window), 0};
  if (window.pid && *window.pid > 0) {
    const auto started = server_.processStartTime(*window.pid);
    // A process whose start cannot be read cannot be told from a later one: no caching.
    if (!started) {
      auto png = server_.iconPNG(window.id, kSide);
      if (!png || png->size() > RemoteWindow::kMaxIconBytes) return std::nullopt;
      return png;
    }
    key.startTime = *started;
  }
  if (const auto cached = icons_.find(key); cached != icons_.end()) return cached->second;
  auto png = server_.iconPNG(window.id, kSide);
  if (!png || png->size() > RemoteWindow::kMaxIconBytes) return std::nullopt;
  icons_.emplace(key, *png);
  return png;
}

}  // namespace tovrane
