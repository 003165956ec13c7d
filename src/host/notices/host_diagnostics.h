#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/notices/host_event.h"

namespace tovrane {

// Whether input may be injected (accessibility) and the screen may be captured.
struct HostPermissions {
  bool accessibility = false;
  bool screenRecording = false;

  bool operator==(const HostPermissions&) const = default;
};

// A snapshot of the host's state for one "diagnostics" reply.
struct HostDiagnostics {
  // Longest version and build texts in the reply, in UTF-8 bytes.
  static constexpr std::size_t kVersionLimit = 24;

  std::string appVersion;
  std::string build;
  HostPermissions permissions;
  std::int64_t displayCount = 0;
  std::int64_t uptimeSeconds = 0;
  std::vector<HostEvent> events;  // oldest first

  bool operator==(const HostDiagnostics&) const = default;

  // The "diagnostics" reply: the version texts clipped, the last 40 events as {"t", "m"}.
  nlohmann::json message() const;
};

}  // namespace tovrane
