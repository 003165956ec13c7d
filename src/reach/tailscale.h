#pragma once

#include <optional>
#include <string>

namespace tovrane {

// The Tailscale client installed on this computer.
class Tailscale {
 public:
  virtual ~Tailscale() = default;

  // This computer's tailnet host: its MagicDNS name, else its tailnet IPv4 address; none when
  // Tailscale is missing, stopped or does not answer. Blocks for up to a little over 3 s, so
  // the host calls it on a global utility queue.
  virtual std::optional<std::string> readStatus() = 0;
  // Opens the Tailscale app, or its download page when it is not installed. Main thread.
  virtual void openApp() = 0;
};

}  // namespace tovrane
