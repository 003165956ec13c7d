#include "platform/fake/fake_network_interfaces.h"

#include <utility>

namespace tovrane {

std::vector<NetworkInterface> FakeNetworkInterfaces::interfaces() const {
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
  defaultRoute_ = std::move(name);
}

}  // namespace tovrane
