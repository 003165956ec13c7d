#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovrane {

// The UPnP Internet Gateway Device documents: the SSDP search, the device description and the
// SOAP calls on its WAN connection service. Pure and thread-safe.

// The WAN connection services used, most preferred first.
inline constexpr std::array<std::string_view, 3> kPreferredWANServiceTypes = {
    "urn:schemas-upnp-org:service:WANIPConnection:2",
    "urn:schemas-upnp-org:service:WANIPConnection:1",
    "urn:schemas-upnp-org:service:WANPPPConnection:1"};

// Size limits: larger documents are refused (the HTTP reader stops at the first byte beyond).
inline constexpr std::size_t kLargestSearchReply = 4096;
inline constexpr std::size_t kLargestDescription = 262144;
inline constexpr std::size_t kLargestSOAPAnswer = 16384;

// The router's WAN connection service: its absolute control URL and service type.
struct UPnPControl {
  std::string url;
  std::string serviceType;
  bool operator==(const UPnPControl&) const = default;
};

std::string ssdpSearchRequest();

// The description URL of an "HTTP/1.1 200" search reply: its first LOCATION header, a plain HTTP
// URL on a local address literal.
std::optional<std::string> locationURL(std::string_view reply, bool allowLoopback);

// The first preferred service of the description whose control URL, resolved against URLBase or
// the description's own URL, is plain HTTP on the description's own host. External entities are
// never fetched and no entity is expanded.
std::optional<UPnPControl> controlURL(std::string_view description, std::string_view descriptionURL,
                                      bool allowLoopback);

using SOAPArguments = std::vector<std::pair<std::string, std::string>>;
std::string soapEnvelope(std::string_view action, std::string_view serviceType,
                         const SOAPArguments& arguments);

// The dotted address between the first NewExternalIPAddress tags, spaces and tabs around it.
std::optional<std::string> parseExternalIPAddress(std::string_view body);

}  // namespace tovrane
