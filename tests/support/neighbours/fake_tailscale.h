#pragma once

#include <mutex>

#include "reach/tailscale.h"
#include "support/neighbours/call_recorder.h"

namespace tovrane::test {

// Reports the scripted tailnet host (none by default) at once.
class FakeTailscale final : public Tailscale, public CallRecorder {
 public:
  FakeTailscale();

  std::optional<std::string> readStatus() override;
  void openApp() override;

  void setStatus(std::optional<std::string> tailnetHost);

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> status_;
};

}  // namespace tovrane::test
