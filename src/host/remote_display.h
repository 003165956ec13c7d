#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovrane {

// A display as offered to the phone. Sizes and origin are whole points, truncated toward zero.
struct RemoteDisplay {
  std::uint32_t id = 0;
  std::string name;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t originX = 0;  // left edge in the global display space
  bool isMain = false;

  bool operator==(const RemoteDisplay&) const = default;

  // The preferred display when it is listed; otherwise the main display; otherwise the first
  // display in display order; nothing for an empty list.
  static std::optional<std::uint32_t> resolvedSelection(const std::vector<RemoteDisplay>& displays,
                                                        std::optional<std::uint32_t> preferred);
};

// The order in which the phone shows displays: left to right, the main display first among
// equal origins, then by id.
void sortRemoteDisplays(std::vector<RemoteDisplay>& displays);

}  // namespace tovrane
