#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/decoding_error.h"

namespace tovrane {

// A phone widget's record of one paired computer: which one it is and where to reach it.
// Components that store it use encoded() and decode() so there is one stored form.
struct WidgetMac {
  std::string id;
  std::string name;
  std::optional<std::string> serviceName;  // the advertised DNS-SD service name
  std::optional<std::string> tailnetHost;  // the host name on the tailnet

  bool operator==(const WidgetMac&) const = default;

  // {"id", "name", "serviceName", "tailnetHost"}; absent values leave their key out.
  nlohmann::ordered_json encoded() const;
  // Requires "id" and "name" as texts; a missing or null optional is absent; other keys are
  // ignored.
  static Decoded<WidgetMac> decode(const nlohmann::json& encoded);
};

}  // namespace tovrane
