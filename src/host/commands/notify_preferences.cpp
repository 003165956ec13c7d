/*
 * Reads a phone's notification choice into a set of known sources and two flags, then writes it in
 * two shapes: a reply with the sources alone, and a settings entry that holds the flags too.
 */
#include "host/commands/notify_preferences.h"

#include "host/protocol/command_fields.h"
#include "notify/notify_relay_policy.h"
#include "platform/settings.h"

namespace tovrane {

NotifyPreferences NotifyPreferences::fromCommand(const InboundMessage& message) {
  NotifyPreferences preferences;
  for (std::string& source : stringsField(message, "sources")) {
    if (NotifyRelayPolicy::isKnownSource(source)) preferences.sources.insert(std::move(source));
  }
  preferences.importantOnly = flagField(message, "important", false);
  preferences.cloud = flagField(message, "cloud", false);
  return preferences;
}

nlohmann::json NotifyPreferences::reply() const {
  return {{"type", "notifyPrefs"}, {"sources", sources}};
}

void NotifyPreferences::store(Settings& settings, const std::string& deviceID) const {
  // The whole dictionary is loaded first because setValue replaces it; this keeps the other
  // devices' entries.
  nlohmann::json devices = notifyDevicePreferences(settings);
  devices[deviceID] = {{"sources", sources}, {"cloud", cloud}, {"importantOnly", importantOnly}};
  settings.setValue(kDevicesKey, std::move(devices));
}

}  // namespace tovrane
