#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "reach/exchange_stop.h"
#include "reach/port_mapper.h"
#include "reach/port_mapper_environment.h"
#include "reach/upnp_igd.h"

namespace tovrane {

// The canonical global addresses among `addresses`, first occurrence kept, in order.
std::vector<std::string> globalIPv6Addresses(const std::vector<std::string>& addresses);

// Maps the listener's port on the router with NAT-PMP, else UPnP IGD, after checking the
// router's public address against STUN, and removes the mapping again.
//
// Not thread-safe: probe and unmap run one at a time on the host's direct-access queue. Only
// stopProbing may be called from another thread.
class RouterPortMapper final : public PortMapper {
 public:
  explicit RouterPortMapper(PortMapperEnvironment environment);

  DirectProbe probe(std::uint16_t internalPort, std::uint32_t lifetimeSeconds) override;
  void unmap(std::uint16_t internalPort) override;

  // For quitting: the running probe ends at its next wait and later probes do nothing; unmap
  // keeps working, and also removes a mapping whose answer the stop cut off.
  void stopProbing() { stop_.request(); }

  const std::optional<PortMapping>& heldMapping() const { return mapped_; }
  const std::optional<UPnPControl>& upnpControl() const { return upnpControl_; }

 private:
  struct ExternalAddress {
    std::optional<std::string> address;
    std::optional<std::string> router;
    std::optional<std::string> method;
  };

  ExternalAddress externalAddress();
  std::optional<std::string> stunExternalAddress();
  std::optional<UPnPControl> discoverUPnP(const std::string& router);
  std::optional<std::string> soapGetExternalIPAddress(const UPnPControl& control);
  std::optional<HttpResponse> soap(const UPnPControl& control, std::string_view action,
                                   const SOAPArguments& arguments, ExchangeStop* stop);
  std::vector<std::uint16_t> candidatePorts(std::uint16_t internalPort);
  std::optional<PortMapping> tryMapping(const ExternalAddress& external,
                                        std::uint16_t internalPort, std::uint16_t candidate,
                                        std::uint32_t lifetimeSeconds);
  void hold(PortMapping mapping, std::uint16_t internalPort);
  void remove(const PortMapping& mapping, std::uint16_t internalPort);
  double scaled(double seconds) const { return seconds * env_.timeoutScale; }

  PortMapperEnvironment env_;
  std::optional<UPnPControl> upnpControl_;
  std::optional<PortMapping> mapped_;
  ExchangeStop stop_;
};

}  // namespace tovrane
