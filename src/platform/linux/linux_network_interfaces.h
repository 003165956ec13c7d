#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/network_interfaces.h"

namespace tovrane {

struct InterfaceIPv4Entry {
  std::string interfaceName;
  InterfaceIPv4Address address;
};

// The interface addresses of the running system (getifaddrs), IPv4 entries only, in its order.
// Empty when the list cannot be read.
std::vector<InterfaceIPv4Entry> systemIPv4Addresses();

// Whether the interface wakes the computer on a magic packet (ETHTOOL_GWOL). Nothing when the
// driver cannot tell or the process may not ask: reading it needs CAP_NET_ADMIN.
std::optional<bool> ethtoolWakeOnMagicPacket(const std::string& interfaceName);

// Where LinuxNetworkInterfaces reads from; tests point it at a fixture tree and stand-ins.
struct LinuxNetworkSources {
  std::filesystem::path sysRoot = "/sys";
  std::filesystem::path procRoot = "/proc";
  std::function<std::vector<InterfaceIPv4Entry>()> ipv4Addresses = systemIPv4Addresses;
  std::function<std::optional<bool>(const std::string&)> wakeOnMagicPacket =
      ethtoolWakeOnMagicPacket;
};

// Interfaces from /sys/class/net (order by ifindex, up flag, link type, hardware address), their
// IPv4 addresses, the default route and its gateway from /proc/net/route, and IPv6 addresses from
// /proc/net/if_inet6. Physical means an Ethernet-type
// link (Wi-Fi included) backed by a device, which rules out bridges, veth pairs and tunnels.
class LinuxNetworkInterfaces : public NetworkInterfaces {
 public:
  LinuxNetworkInterfaces() = default;
  explicit LinuxNetworkInterfaces(LinuxNetworkSources sources);

  std::vector<NetworkInterface> interfaces() const override;
  // Of several default routes, the one with the lowest metric, as the kernel chooses.
  std::optional<std::string> defaultRouteInterface() const override;
  std::optional<std::string> defaultGateway() const override;
  // From /proc/net/if_inet6.
  std::vector<std::string> stableIPv6Addresses() const override;

 private:
  struct DefaultRoute {
    std::string interfaceName;
    // Dotted; empty when the route has no gateway.
    std::string gateway;
  };
  std::optional<DefaultRoute> defaultRoute() const;

  LinuxNetworkSources sources_;
};

}  // namespace tovrane
