/*
 * Copies values out and moves new ones in under one mutex, so a reader on another thread gets a
 * whole value. Each call locks separately: between setInterfaces and setDefaultRouteInterface, a
 * reader can see the new list with the old route.
 */
#include "platform/fake/fake_network_interfaces.h"

#include <utility>

namespace tovrane {

std::vector<NetworkInterface> FakeNetworkInterfaces::interfaces() const {
  // The lock is held until the returned copy has been made.
  std::lock_guard lock(mutex_);
  return interfaces_;
}

std::optional<std::string> FakeNetworkInterfaces::defaultRouteInterface() const {
  std::lock_guard lock(mutex_);
  return defaultRoute_;
}

void FakeNetworkInterfaces::setInterfaces(std::vector<NetworkInterface> interfaces) {
  std::lock_guard lock(mutex_);
  interfaces_ = std::move(interfaces);
}

void FakeNetworkInterfaces::setDefaultRouteInterface(std::optional<std::string> name) {
  std::lock_guard lock(mutex_);
  // The name is not checked against the interface list; nullopt means no default route.
  defaultRoute_ = std::move(name);
}

std::optional<std::string> FakeNetworkInterfaces::defaultGateway() const {
  std::lock_guard lock(mutex_);
  return gateway_;
}

std::vector<std::string> FakeNetworkInterfaces::stableIPv6Addresses() const {
  std::lock_guard lock(mutex_);
  return ipv6_;
}

void FakeNetworkInterfaces::setDefaultGateway(std::optional<std::string> address) {
  std::lock_guard lock(mutex_);
  gateway_ = std::move(address);
}

void FakeNetworkInterfaces::setStableIPv6Addresses(std::vector<std::string> addresses) {
  std::lock_guard lock(mutex_);
  ipv6_ = std::move(addresses);
}

}  // namespace tovrane
