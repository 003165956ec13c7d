#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "control/window_catalog.h"
#include "platform/window_server.h"

namespace tovrane {

// Application icons for the window list, made once per application. A process is known by its
// pid and its start time together: a pid reused by a later process is another application and
// gets its own icon. An icon that cannot be made or is too large is not kept, so the next list
// tries again. Main thread only.
class AppIconCache {
 public:
  static constexpr int kSide = 40;

  explicit AppIconCache(WindowServer& server) : server_(server) {}

  // The icon of the window's application.
  std::optional<std::vector<std::uint8_t>> icon(const WindowFacts& window);

 private:
  struct Key {
    AppIdentity app;
    std::uint64_t startTime = 0;
    auto operator<=>(const Key&) const = default;
  };

  WindowServer& server_;
  std::map<Key, std::vector<std::uint8_t>> icons_;
};

}  // namespace tovrane
