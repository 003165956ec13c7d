#pragma once

#include "reach/tailscale.h"

namespace tovrane {

// Tailscale as seen by a build that does not ask the Tailscale client: no tailnet name is known
// (the host then falls back to a tailnet interface address), and nothing is opened.
class UnavailableTailscale final : public Tailscale {
 public:
  std::optional<std::string> readStatus() override { return std::nullopt; }
  void openApp() override {}
};

}  // namespace tovrane
