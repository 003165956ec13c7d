#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tovrane {

// A DNS-SD (Bonjour) service that the computer announces on the local network, in the default
// domain.
struct AdvertisedService {
  std::string name;  // the instance name, e.g. "MacBook Pro"
  std::string type;  // e.g. "_zephyrcaster._tcp"
  std::uint16_t port = 0;
  std::vector<std::pair<std::string, std::string>> txt;  // key=value strings of the TXT record
};

// Announces one service at a time. The registered name can differ from the one asked for: when
// another computer already uses it, the service is renamed, and the callback reports the name
// actually registered. Callbacks run on the queue the advertiser was built with. Advertising is
// best effort: when the system has no DNS-SD service the advertiser does nothing (and says so in
// the log) rather than failing its owner.
class ServiceAdvertiser {
 public:
  using RegisteredHandler = std::function<void(const std::string& registeredName)>;

  virtual ~ServiceAdvertiser() = default;

  // Replaces any earlier advertisement.
  virtual void advertise(AdvertisedService service, RegisteredHandler onRegistered) = 0;
  // Stops announcing; no callback of the earlier advertisement runs after this returns.
  virtual void withdraw() = 0;
};

}  // namespace tovrane
