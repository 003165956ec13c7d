#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/socket_address.h"

namespace tovrane {

// The IP version a DNS-SD record was seen over.
enum class IpProtocol { ipv4, ipv6 };

// One sighting of a DNS-SD (Bonjour) service: the same service is reported once per interface
// and IP protocol it is seen on.
struct BrowsedService {
  std::string name;    // instance name, e.g. "Test Phone"
  std::string type;    // e.g. "_tovrane-ios._tcp"
  std::string domain;  // e.g. "local"
  std::int32_t interfaceIndex = 0;
  IpProtocol protocol = IpProtocol::ipv4;

  bool operator==(const BrowsedService&) const = default;
};

// Browses and resolves DNS-SD services. Every callback is posted to the queue the browser was
// built with, never run inside the call that started the operation. An operation lasts as long
// as its handle: destroying the handle (on that queue) stops it, and none of its callbacks runs
// afterwards. Without a DNS-SD service on the system (no daemon, no bus) operations fail through
// their failure callback; they never hang.
class ServiceBrowser {
 public:
  class Operation {
   public:
    virtual ~Operation() = default;
  };

  struct BrowseHandlers {
    std::function<void(const BrowsedService&)> found;
    std::function<void(const BrowsedService&)> removed;
    // The browse ended; no other callback follows.
    std::function<void(const std::string& reason)> failed;
  };
  // The address found, or nullopt with a reason when the service could not be resolved.
  using ResolveHandler =
      std::function<void(const std::optional<SocketAddress>& address, const std::string& reason)>;

  virtual ~ServiceBrowser() = default;

  // Reports the services of `type` in `domain` ("local.") until the handle goes.
  virtual std::unique_ptr<Operation> browse(const std::string& type, const std::string& domain,
                                            BrowseHandlers handlers) = 0;
  // Looks up the address and port of one sighting; the handler runs once.
  virtual std::unique_ptr<Operation> resolve(const BrowsedService& service,
                                             ResolveHandler handler) = 0;
};

}  // namespace tovrane
