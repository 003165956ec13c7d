#pragma once

#include <memory>
#include <optional>
#include <string>

#include "host/pairing_decisions.h"
#include "host/remote_host.h"

namespace tovrane {

// The pairing window's decisions, for the host. Holds it weakly: a window closing after the
// host was released declines nothing.
class HostPairingDecisions final : public PairingDecisions {
 public:
  explicit HostPairingDecisions(std::weak_ptr<RemoteHost> host) : host_(std::move(host)) {}

  void decidePairing(const std::string& requestID, bool approved,
                     const std::optional<std::string>& code) override {
    if (auto host = host_.lock()) host->decidePairing(requestID, approved, code);
  }

 private:
  std::weak_ptr<RemoteHost> host_;
};

}  // namespace tovrane
