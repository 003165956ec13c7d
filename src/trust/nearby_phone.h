#pragma once

#include <string>

namespace tovrane {

// A phone found nearby, as the panel lists it.
struct NearbyPhone {
  std::string id;    // the text of the phone's service endpoint; identifies it while it is listed
  std::string name;  // its DNS-SD service name

  bool operator==(const NearbyPhone&) const = default;
};

}  // namespace tovrane
