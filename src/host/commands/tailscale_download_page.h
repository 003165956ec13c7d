#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/child_process.h"
#include "reach/tailscale.h"

namespace tovrane {

class Settings;

// Tailscale on a Linux desktop: there is no Tailscale app to bring to the front, so opening it
// means showing Tailscale's download page in the default browser ("xdg-open", started with an
// argument vector). The tailnet status comes from another Tailscale reader.
class TailscaleDownloadPage final : public Tailscale {
 public:
  // The setting that holds the page's address.
  static constexpr std::string_view kDownloadURLKey = "tailscaleDownloadURL";
  static constexpr std::string_view kDefaultDownloadURL = "https://tailscale.com/download/linux";

  // Starts a program detached from the caller; false when it could not be started.
  using Launcher = std::function<bool(const std::vector<std::string>& arguments)>;

  TailscaleDownloadPage(const Settings& settings, Tailscale& status,
                        Launcher launcher = spawnDetached);

  std::optional<std::string> readStatus() override { return status_.readStatus(); }
  void openApp() override;

 private:
  const Settings& settings_;
  Tailscale& status_;
  Launcher launcher_;
};

}  // namespace tovrane
