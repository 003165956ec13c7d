#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>

namespace tovrane {

class Settings;

// The settings entry of each phone's notification choice: device id → {"sources", "cloud",
// "importantOnly"}, written by the "notifyPrefs" command.
inline constexpr std::string_view kNotifyDevicesKey = "notify.devices.v1";

// The stored per-device preferences: a dictionary of dictionaries; empty when the setting is
// absent, is not a dictionary, or holds any value that is not one.
nlohmann::json notifyDevicePreferences(const Settings& settings);

// The devices that want this notification as a cloud record: "cloud" true, the source among
// their "sources", and not only important ones unless it is important. Entries stay after a
// device is revoked, so only devices still paired (isPaired) count.
std::set<std::string> cloudNotifyDevices(const nlohmann::json& preferences, std::string_view source,
                                         bool important,
                                         const std::function<bool(const std::string&)>& isPaired);

}  // namespace tovrane
