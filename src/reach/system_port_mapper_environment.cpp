/*
 * Ties the port mapper to this computer's interfaces and settings, leaving the other defaults in
 * place.
 */
#include "reach/system_port_mapper_environment.h"

#include "platform/network_interfaces.h"
#include "reach/router_port_mapper.h"

namespace tovrane {

PortMapperEnvironment systemPortMapperEnvironment(const NetworkInterfaces& interfaces,
                                                  const Settings& settings) {
  PortMapperEnvironment environment;
  // The interfaces are captured by reference and asked anew at each call, so they must outlive the
  // environment; the STUN servers are read once, here.
  environment.gateway = [&interfaces] { return interfaces.defaultGateway(); };
  environment.ipv6 = [&interfaces] {
    return globalIPv6Addresses(interfaces.stableIPv6Addresses());
  };
  environment.stunServers = stunServers(settings);
  return environment;
}

}  // namespace tovrane
