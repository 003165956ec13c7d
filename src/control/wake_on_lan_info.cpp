/*
 * Parses and formats hardware addresses and builds the wake information sent to phones. Text
 * passes through parseMAC, which trims, splits and checks it, and formatMAC writes the accepted
 * bytes in one fixed spelling. Info relies on that spelling to find duplicates, and dictionary
 * turns the result into JSON.
 */
#include "control/wake_on_lan_info.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "reach/ip_address.h"

namespace tovrane::WakeOnLAN {
namespace {

constexpr std::string_view kMACsKey = "wakeMACs";
constexpr std::string_view kIPv4Key = "lanIPv4";
constexpr std::string_view kWakeOnNetworkKey = "wakeOnNetwork";

// Only spaces and tabs: a line break around an address makes it unusable.
std::string_view trimBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::optional<std::uint8_t> parseGroup(std::string_view group) {
  // At most two digits, so the value cannot exceed 255 and the cast below loses nothing. "a" gives
  // 10 and "1F" gives 1 * 16 + 15 = 31.
  if (group.empty() || group.size() > 2) return std::nullopt;
  unsigned value = 0;
  for (const char c : group) {
    const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                      : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                      : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                                  : -1;
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return static_cast<std::uint8_t>(value);
}

bool wakeable(const MACBytes& bytes) {
  const auto all = [&](std::uint8_t value) {
    return std::all_of(bytes.begin(), bytes.end(), [&](std::uint8_t b) { return b == value; });
  };
  // The lowest bit of the first byte marks a group address: 01 has it set, 02 does not.
  const bool group = (bytes[0] & 0x01) != 0;
  return !all(0x00) && !all(0xFF) && !group;
}

}  // namespace

std::optional<MACBytes> parseMAC(std::string_view text) {
  text = trimBlanks(text);
  MACBytes bytes{};
  std::size_t count = 0;
  while (!text.empty()) {
    const auto separator = text.find_first_of(":-");
    const std::string_view group = text.substr(0, separator);
    text = separator == std::string_view::npos ? std::string_view() : text.substr(separator + 1);
    // An empty group comes from a doubled, leading or trailing separator and does not count
    // towards the six.
    if (group.empty()) continue;
    const auto byte = parseGroup(group);
    // The count is checked before the write, so a seventh group is refused instead of running past
    // the array.
    if (!byte || count == bytes.size()) return std::nullopt;
    bytes[count++] = *byte;
  }
  if (count != bytes.size() || !wakeable(bytes)) return std::nullopt;
  return bytes;
}

std::optional<std::string> formatMAC(const MACBytes& bytes) {
  if (!wakeable(bytes)) return std::nullopt;
  // Six pairs of digits, five colons and the closing null: 12 + 5 + 1 = 18.
  char text[18];
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", bytes[0], bytes[1], bytes[2],
                bytes[3], bytes[4], bytes[5]);
  return std::string(text);
}

std::optional<std::string> formatMAC(std::string_view text) {
  const auto bytes = parseMAC(text);
  return bytes ? formatMAC(*bytes) : std::nullopt;
}

Info::Info(const std::vector<std::string>& addresses, std::optional<std::string> ipv4Text,
           std::optional<bool> wakeSetting)
    : wakeOnNetwork(wakeSetting) {
  for (const std::string& address : addresses) {
    // Counts only addresses that were kept, so invalid ones and duplicates use up no place.
    if (macs.size() == kMaximumMACs) break;
    const auto canonical = formatMAC(address);
    // Compares canonical texts, so "0-1A-2B-3C-4D-5E" and "00:1a:2b:3c:4d:5e" are one address.
    if (canonical && std::find(macs.begin(), macs.end(), *canonical) == macs.end()) {
      macs.push_back(*canonical);
    }
  }
  if (ipv4Text && parseIPv4Address(*ipv4Text)) ipv4 = std::move(ipv4Text);
}

nlohmann::json Info::dictionary() const {
  nlohmann::json fields = nlohmann::json::object();
  // Without any address this is an empty array, not a missing field.
  fields[kMACsKey] = macs;
  if (ipv4) fields[kIPv4Key] = *ipv4;
  if (wakeOnNetwork) fields[kWakeOnNetworkKey] = *wakeOnNetwork;
  return fields;
}

}  // namespace tovrane::WakeOnLAN
