/*
 * Turns the JSON status printed by the Tailscale client into one host string, keeping no state
 * between calls. parseTailscaleStatus walks from the backend state to this machine's own entry,
 * tries the DNS name first and the address list second. Both kinds of text go through
 * normalizedMagicDNSName, which accepts an address in the tailnet range or a name under the
 * suffix. Input that doesn't fit gives nullopt.
 */
#include "reach/tailscale_status.h"

#include <nlohmann/json.hpp>
#include <vector>

namespace tovrane {

namespace {

constexpr std::size_t kLongestName = 253;
constexpr std::size_t kLongestLabel = 63;

// Empty pieces are kept, so "a..b" gives three parts and an empty text gives one; the later label
// checks rely on this to reject stray dots. The parts are views into the caller's text and must
// not outlive it.
std::vector<std::string_view> labels(std::string_view text) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t dot = text.find('.');
    parts.push_back(text.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A non-empty run of ASCII digits, as a number; nothing above 255 (or beyond).
std::optional<unsigned> octet(std::string_view label) {
  if (label.empty()) return std::nullopt;
  unsigned value = 0;
  for (const char c : label) {
    if (!isDigit(c)) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Testing after each digit keeps the value from overflowing on a long run: it is at most 255
    // before the next digit, so never above 2559.
    if (value > 255) return std::nullopt;
  }
  return value;
}

std::optional<std::string> tailnetIPv4(const std::vector<std::string_view>& parts) {
  if (parts.size() != 4) return std::nullopt;
  std::string text;
  for (std::size_t index = 0; index < parts.size(); ++index) {
    const auto value = octet(parts[index]);
    if (!value) return std::nullopt;
    if (index == 0 && *value != 100) return std::nullopt;
    // A /10 prefix fixes the top two bits of the second octet, which leaves 64 to 127.
    if (index == 1 && (*value < 64 || *value > 127)) return std::nullopt;
    if (index > 0) text += '.';
    text += std::to_string(*value);
  }
  return text;
}

// Upper case is refused, so the name has to be lowered before it gets here.
bool isHostLabel(std::string_view label) {
  if (label.empty() || label.size() > kLongestLabel) return false;
  if (label.front() == '-' || label.back() == '-') return false;
  for (const char c : label) {
    if (!((c >= 'a' && c <= 'z') || isDigit(c) || c == '-')) return false;
  }
  return true;
}

bool isWhitespaceOrNewline(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

}  // namespace

std::optional<std::string> normalizedMagicDNSName(std::string_view text, std::string_view suffix) {
  while (!text.empty() && isWhitespaceOrNewline(text.front())) text.remove_prefix(1);
  while (!text.empty() && isWhitespaceOrNewline(text.back())) text.remove_suffix(1);
  std::string name(text);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // Just one final dot goes; a second one leaves an empty last label, which fails below.
  if (name.ends_with('.')) name.pop_back();
  if (name.size() > kLongestName) return std::nullopt;
  // The parts point into name, so it must not change from here on.
  const auto parts = labels(name);
  if (auto address = tailnetIPv4(parts)) return address;
  const auto suffixParts = labels(suffix);
  // At least one label must stand before the suffix: with "ts.net", two labels are too few and
  // three are enough.
  if (parts.size() < suffixParts.size() + 1) return std::nullopt;
  for (std::size_t index = 0; index < suffixParts.size(); ++index) {
    // Whole labels are compared, so "a.nots.net" does not pass for "ts.net". With
    // "host.tail.ts.net" the offset is 2, and labels 2 and 3 are checked.
    if (parts[parts.size() - suffixParts.size() + index] != suffixParts[index]) return std::nullopt;
  }
  for (const auto part : parts) {
    if (!isHostLabel(part)) return std::nullopt;
  }
  return name;
}

std::optional<std::string> parseTailscaleStatus(std::string_view output, std::string_view suffix) {
  if (output.size() > kLargestTailscaleStatus) return std::nullopt;
  // The false turns exceptions off: malformed JSON comes back as a discarded value.
  const auto status = nlohmann::json::parse(output, nullptr, false);
  if (status.is_discarded() || !status.is_object()) return std::nullopt;
  const auto* backend = member(status, "BackendState");
  if (!backend || *backend != "Running") return std::nullopt;
  const auto* self = member(status, "Self");
  if (!self || !self->is_object()) return std::nullopt;
  const auto* tailnet = member(status, "CurrentTailnet");
  const auto* magicDNS = tailnet && tailnet->is_object() ? member(*tailnet, "MagicDNSEnabled") : nullptr;
  // Only an explicit false counts as off; a missing or non-boolean field leaves the DNS name in
  // use.
  const bool magicDNSOff = magicDNS && magicDNS->is_boolean() && !magicDNS->get<bool>();
  if (!magicDNSOff) {
    const auto* dnsName = member(*self, "DNSName");
    if (dnsName && dnsName->is_string()) {
      auto name = normalizedMagicDNSName(dnsName->get_ref<const std::string&>(), suffix);
      // The normalizer also accepts addresses, so the suffix test keeps an address in the DNSName
      // field from being returned as a name.
      if (name && name->ends_with("." + std::string(suffix))) return name;
    }
  }
  const auto* addresses = member(*self, "TailscaleIPs");
  if (!addresses || !addresses->is_array()) return std::nullopt;
  // One entry that is not a string voids the whole list, even after a good address. It also means
  // get_ref below can't meet a wrong type and throw.
  for (const auto& entry : *addresses) {
    if (!entry.is_string()) return std::nullopt;
  }
  for (const auto& entry : *addresses) {
    if (auto address = normalizedMagicDNSName(entry.get_ref<const std::string&>(), suffix)) {
      return address;
    }
  }
  return std::nullopt;
}

}  // namespace tovrane
