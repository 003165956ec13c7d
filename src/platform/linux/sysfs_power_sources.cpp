/*
 * Works out the battery's charge and whether external power is present, reading the files afresh
 * at each call. One pass over the sorted supplies gathers both, and the battery's own status is
 * used only when no external supply exists.
 */
#include "platform/linux/sysfs_power_sources.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace tovrane {

namespace {

// One attribute's text without the line feed the kernel ends it with; nothing when unreadable.
std::optional<std::string> attribute(const std::filesystem::path& supply, const char* name) {
  std::ifstream file(supply / name);
  std::string text;
  if (!file || !std::getline(file, text)) return std::nullopt;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// The whole text must be a number: "85" gives 85, while "85%" and an empty file give nothing.
std::optional<long long> integerAttribute(const std::filesystem::path& supply, const char* name) {
  const auto text = attribute(supply, name);
  if (!text || text->empty()) return std::nullopt;
  long long value = 0;
  const char* end = text->data() + text->size();
  const auto [stop, error] = std::from_chars(text->data(), end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

bool isExternalSupplyType(const std::string& type) {
  return type == "Mains" || type.starts_with("USB");
}

}  // namespace

std::optional<BatteryState> SysfsPowerSources::battery() {
  std::vector<std::filesystem::path> supplies;
  std::error_code error;
  // With the error code, a folder that cannot be opened gives an empty loop instead of an
  // exception, and so no battery.
  for (const auto& entry : std::filesystem::directory_iterator(root_, error)) {
    supplies.push_back(entry.path());
  }
  // Directory order is unspecified; sorting makes BAT0 win over BAT1 each time.
  std::sort(supplies.begin(), supplies.end());

  std::optional<long long> capacity;
  std::optional<std::string> batteryStatus;
  bool anyExternalSupply = false;
  bool externalOnline = false;
  for (const auto& supply : supplies) {
    const std::string type = attribute(supply, "type").value_or("");
    if (isExternalSupplyType(type)) {
      anyExternalSupply = true;
      if (integerAttribute(supply, "online") == 1) externalOnline = true;
      continue;
    }
    // A found capacity rules out further batteries, but the loop goes on because external supplies
    // may sort later. A missing scope file does not exclude a battery.
    if (type != "Battery" || capacity || attribute(supply, "scope") == "Device") continue;
    capacity = integerAttribute(supply, "capacity");
    if (capacity) batteryStatus = attribute(supply, "status");
  }
  if (!capacity) return std::nullopt;
  // A missing status counts as external power, since only "Discharging" says otherwise.
  const bool external =
      anyExternalSupply ? externalOnline : batteryStatus.value_or("") != "Discharging";
  return BatteryState{*capacity, external};
}

}  // namespace tovrane
