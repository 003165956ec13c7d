#pragma once

#include <optional>
#include <string_view>

namespace tovrane {

struct NearbyDiscoveryState;

// What the connection card shows of the nearby search.
struct NearbyCardView {
  bool progress = false;  // the progress row and its hint: searching, nothing found yet
  bool phones = false;    // the "nearby devices" heading and one row per phone
  // The key of the message line; the discovery's own English text is never shown.
  std::optional<std::string_view> messageKey;

  bool operator==(const NearbyCardView&) const = default;
};

NearbyCardView nearbyCardView(const NearbyDiscoveryState& state);

}  // namespace tovrane
