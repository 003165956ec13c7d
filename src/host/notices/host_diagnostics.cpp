/*
 * Builds the "diagnostics" reply from a snapshot, applying the size limits again here because the
 * public fields may hold longer texts or more events.
 */
#include "host/notices/host_diagnostics.h"

#include <algorithm>

#include "host/notices/host_event_log.h"

namespace tovrane {

nlohmann::json HostDiagnostics::message() const {
  nlohmann::json listed = nlohmann::json::array();
  // Skips the oldest surplus: 45 events start at index 5, while 3 events start at 0 because the
  // min keeps the unsigned subtraction from wrapping.
  const std::size_t first = events.size() - std::min(events.size(), HostEventLog::kCapacity);
  for (std::size_t index = first; index < events.size(); ++index) {
    listed.push_back({{"t", events[index].time},
                      {"m", HostEvent::clip(events[index].text, HostEvent::kTextLimit)}});
  }
  return {{"type", "diagnostics"},
          {"appVersion", HostEvent::clip(appVersion, kVersionLimit)},
          {"build", HostEvent::clip(build, kVersionLimit)},
          {"accessibility", permissions.accessibility},
          {"screenRecording", permissions.screenRecording},
          {"displays", displayCount},
          {"uptime", uptimeSeconds},
          {"events", std::move(listed)}};
}

}  // namespace tovrane
