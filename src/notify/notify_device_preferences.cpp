/*
 * Loads the per-device notification choices and picks from them the devices that get a cloud
 * record. Loading is all or nothing: one entry of the wrong shape discards the whole dictionary.
 * The selection relies on that, since it calls value() on the entries, which throws for a
 * non-object such as a number.
 */
#include "notify/notify_device_preferences.h"

#include "platform/settings.h"

namespace tovrane {

nlohmann::json notifyDevicePreferences(const Settings& settings) {
  auto stored = settings.value(kNotifyDevicesKey);
  if (!stored || !stored->is_object()) return nlohmann::json::object();
  for (const auto& [device, entry] : stored->items()) {
    if (!entry.is_object()) return nlohmann::json::object();
  }
  return std::move(*stored);
}

std::set<std::string> cloudNotifyDevices(const nlohmann::json& preferences, std::string_view source,
                                         bool important,
                                         const std::function<bool(const std::string&)>& isPaired) {
  std::set<std::string> devices;
  for (const auto& [device, entry] : preferences.items()) {
    // Comparing with JSON true accepts only a real boolean, so 1 or "true" does not opt a device
    // in.
    if (entry.empty() || entry.value("cloud", nlohmann::json()) != true) continue;
    const auto sources = entry.find("sources");
    bool subscribed = false;
    if (sources != entry.end() && sources->is_array()) {
      // One non-string voids the whole list: ["claude", 5] subscribes to nothing, even though
      // "claude" matches.
      bool allTexts = true;
      for (const auto& name : *sources) {
        allTexts = allTexts && name.is_string();
        subscribed = subscribed || (name.is_string() && name.get<std::string_view>() == source);
      }
      subscribed = subscribed && allTexts;
    }
    if (!subscribed) continue;
    if (!important && entry.value("importantOnly", nlohmann::json()) == true) continue;
    if (isPaired(device)) devices.insert(device);
  }
  return devices;
}

}  // namespace tovrane
