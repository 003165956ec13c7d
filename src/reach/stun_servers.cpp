/*
 * Turns the user's STUN server setting into a list of hosts and ports, and a server back into a
 * URL. Each stored text passes through one strict parser, and texts it refuses are left out. The
 * built-in list stands in only when no array is stored.
 */
#include "reach/stun_servers.h"

#include <charconv>

namespace tovrane {

const std::vector<StunServer>& defaultStunServers() {
  // The list is built on the first call and lives until the program ends, so the returned
  // reference stays valid.
  static const std::vector<StunServer> servers = {{"stun.l.google.com", 19302},
                                                  {"stun1.l.google.com", 19302},
                                                  {"stun.cloudflare.com", 3478}};
  return servers;
}

namespace {

std::optional<std::uint16_t> parsePort(std::string_view text) {
  // Five digits at most keep the value below 100000, which cannot overflow.
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed, so "80a" is refused.
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::optional<StunServer> parseStunServer(std::string_view text) {
  // The last colon separates the port, so "[::1]:3478" splits into "[::1]" and "3478".
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  const auto port = parsePort(text.substr(colon + 1));
  if (!port) return std::nullopt;
  if (host.starts_with('[')) {
    if (host.size() < 3 || !host.ends_with(']')) return std::nullopt;
    host = host.substr(1, host.size() - 2);
    if (host.find(':') == std::string_view::npos) return std::nullopt;
  } else if (host.find(':') != std::string_view::npos) {
    return std::nullopt;
  }
  if (host.empty()) return std::nullopt;
  for (const char c : host) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and would be
    // refused as control characters.
    if (static_cast<unsigned char>(c) <= ' ' || c == '[' || c == ']' || c == '/') {
      return std::nullopt;
    }
  }
  return StunServer{std::string(host), *port};
}

std::vector<StunServer> stunServers(const Settings& settings) {
  const std::optional<nlohmann::json> stored = settings.value(kStunServersKey);
  if (!stored || !stored->is_array()) return defaultStunServers();
  std::vector<StunServer> servers;
  for (const auto& entry : *stored) {
    if (!entry.is_string()) continue;
    if (auto server = parseStunServer(entry.get_ref<const std::string&>())) {
      servers.push_back(std::move(*server));
    }
  }
  // An array whose entries are all refused gives an empty list, not the defaults.
  return servers;
}

std::string stunURL(const StunServer& server) {
  // Only an IPv6 host contains a colon, and it gets its brackets back: "::1" with port 3478
  // becomes "stun:[::1]:3478".
  const bool ipv6 = server.host.find(':') != std::string::npos;
  return "stun:" + (ipv6 ? "[" + server.host + "]" : server.host) + ":" +
         std::to_string(server.port);
}

}  // namespace tovrane
