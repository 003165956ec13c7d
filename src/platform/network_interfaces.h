#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovrane {

struct InterfaceIPv4Address {
  std::string address;  // dotted decimal
  std::string netmask;  // dotted decimal

  bool operator==(const InterfaceIPv4Address&) const = default;
};

struct NetworkInterface {
  std::string name;
  bool up = false;
  // Ethernet or Wi-Fi hardware, which a magic packet can reach; false for loopback, bridges,
  // tunnels and other virtual interfaces.
  bool physical = false;
  // The link-layer address as the system reports it; empty when the interface has none.
  std::vector<std::uint8_t> hardwareAddress;
  // In the system's order.
  std::vector<InterfaceIPv4Address> ipv4;
  // Whether a magic packet wakes the computer through this interface; nothing when unknown
  // (reading it may need privileges the app does not have).
  std::optional<bool> wakeOnMagicPacket;

  bool operator==(const NetworkInterface&) const = default;
};

// The computer's network interfaces. Every call reads the current state; safe from any thread.
class NetworkInterfaces {
 public:
  virtual ~NetworkInterfaces() = default;

  // Every interface, in the system's order. Empty when the list cannot be read.
  virtual std::vector<NetworkInterface> interfaces() const = 0;
  // The interface that carries the IPv4 default route (the preferred one when there are
  // several); nothing when there is no default route.
  virtual std::optional<std::string> defaultRouteInterface() const = 0;
  // The router of that default route, dotted; nothing without a default route or when it has no
  // gateway.
  virtual std::optional<std::string> defaultGateway() const = 0;
  // The IPv6 addresses of Ethernet-type interfaces (Wi-Fi, bridges and veth included; never
  // loopback or tunnels) that are neither temporary, tentative, deprecated nor duplicates, in
  // the system's order.
  virtual std::vector<std::string> stableIPv6Addresses() const = 0;
};

}  // namespace tovrane
