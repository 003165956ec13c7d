#pragma once

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>

#include "host/protocol/inbound_message.h"
#include "notify/notify_device_preferences.h"

namespace tovrane {

class Settings;

// A phone's choice of relayed notifications, from its "notifyPrefs" command, and the per-device
// copy kept in the settings so it holds across sessions.
struct NotifyPreferences {
  // The settings entry: device id → {"sources", "cloud", "importantOnly"}.
  static constexpr std::string_view kDevicesKey = kNotifyDevicesKey;

  // The requested sources that the relay knows; others are dropped. Sorted.
  std::set<std::string> sources;
  bool importantOnly = false;
  bool cloud = false;

  static NotifyPreferences fromCommand(const InboundMessage& message);

  // {"type":"notifyPrefs","sources":[...]}: the accepted sources, sorted.
  nlohmann::json reply() const;
  // Replaces the device's entry in the stored dictionary and writes the whole of it back.
  void store(Settings& settings, const std::string& deviceID) const;
};

}  // namespace tovrane
