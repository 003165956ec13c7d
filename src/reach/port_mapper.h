#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "reach/direct_reachability.h"

namespace tovrane {

// A TCP port mapping held on the router.
struct PortMapping {
  std::string externalIP{};
  std::uint16_t externalPort = 0;
  // "NAT-PMP" or "UPnP".
  std::string method{};
  std::uint32_t leaseSeconds = 0;
  bool operator==(const PortMapping&) const = default;
};

// The outcome of one direct-access probe.
struct DirectProbe {
  // Present exactly when the reachability is `open`.
  std::optional<PortMapping> mapping{};
  // The public IPv4 address a STUN server saw.
  std::optional<std::string> stunAddress{};
  // This computer's global IPv6 addresses, as read during the probe.
  std::vector<std::string> ipv6{};
  DirectReachability reachability = DirectReachability::routerRefused;
  bool routerFound = false;
  bool operator==(const DirectProbe&) const = default;
};

// Router port mapping (NAT-PMP, else UPnP IGD) checked against STUN. Every call blocks for the
// router exchanges, so the host runs them only on its direct-access queue, one after another.
// Failures never escape: they are summed up in the probe's reachability.
class PortMapper {
 public:
  virtual ~PortMapper() = default;

  // Maps `internalPort` for `lifetimeSeconds` and finds out how it can be reached.
  virtual DirectProbe probe(std::uint16_t internalPort, std::uint32_t lifetimeSeconds) = 0;
  // Drops the mapping held for the port, if any; failures are ignored.
  virtual void unmap(std::uint16_t internalPort) = 0;
};

}  // namespace tovrane
