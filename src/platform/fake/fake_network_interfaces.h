/*
 * Keeps four independent network facts behind one mutex: the interfaces, the default route's
 * interface, the gateway and the stable IPv6 addresses. Getters return copies, so a caller's
 * result does not change when a test sets new values.
 */
#pragma once

#include <mutex>

#include "platform/network_interfaces.h"

namespace tovrane {

// Network interfaces that tests set. Thread-safe, since the wake information is gathered off the
// host queue.
class FakeNetworkInterfaces final : public NetworkInterfaces {
 public:
  std::vector<NetworkInterface> interfaces() const override;
  std::optional<std::string> defaultRouteInterface() const override;
  std::optional<std::string> defaultGateway() const override;
  std::vector<std::string> stableIPv6Addresses() const override;

  void setInterfaces(std::vector<NetworkInterface> interfaces);
  void setDefaultRouteInterface(std::optional<std::string> name);
  void setDefaultGateway(std::optional<std::string> address);
  void setStableIPv6Addresses(std::vector<std::string> addresses);

 private:
  // Guards the four fields below; mutable because the const getters lock it.
  mutable std::mutex mutex_;
  std::vector<NetworkInterface> interfaces_;
  std::optional<std::string> defaultRoute_;
  std::optional<std::string> gateway_;
  std::vector<std::string> ipv6_;
};

}  // namespace tovrane
