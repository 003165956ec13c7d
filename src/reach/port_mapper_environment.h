#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/random.h"
#include "reach/datagram_exchange.h"
#include "reach/http_exchange.h"
#include "reach/stun_servers.h"

namespace tovrane {

class ExchangeStop;

// Everything the router port mapper takes from outside: where the router is, which addresses
// this computer has, the servers and time-outs, and the network itself, so the same decisions
// run against scripted stand-ins and against a real router.
struct PortMapperEnvironment {
  using DatagramExchange = std::function<std::optional<DatagramReply>(
      const std::string& host, std::uint16_t port, std::span<const std::uint8_t> payload,
      double timeoutSeconds, ExchangeStop* stop)>;
  using HttpExchange = std::function<std::optional<HttpResponse>(
      const HttpRequest& request, double timeoutSeconds, ExchangeStop* stop)>;

  // The default router's IPv4 address.
  std::function<std::optional<std::string>()> gateway;
  // This computer's global IPv6 addresses, canonical, in the system's order.
  std::function<std::vector<std::string>()> ipv6;
  std::uint16_t natpmpPort = 5351;
  std::uint16_t ssdpPort = 1900;
  // Searched after the gateway itself; none searches the gateway only.
  std::optional<std::string> multicastSSDP = "239.255.255.250";
  std::vector<StunServer> stunServers;
  bool allowLoopbackRouter = false;
  // Scales the NAT-PMP, SSDP and STUN waits.
  double timeoutScale = 1.0;
  DatagramExchange udpExchange = tovrane::udpExchange;
  HttpExchange httpSync = tovrane::httpSync;
  std::function<std::optional<std::string>(const std::string& address)> localIPv4Toward =
      tovrane::localIPv4Toward;
  // Transaction ids and random external ports.
  RandomSource* random = &SystemRandom::shared();
};

}  // namespace tovrane
