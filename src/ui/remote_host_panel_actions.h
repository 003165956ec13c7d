#pragma once

#include <functional>
#include <memory>

#include "ui/panel_actions.h"

namespace tovrane {

class ComputerName;
class NearbyDiscovery;
class RemoteHost;
class Tailscale;

// The panel's requests carried to the running host, the nearby search and the desktop. The host
// and the search are held weakly: once they are gone their requests do nothing.
class RemoteHostPanelActions final : public PanelActions {
 public:
  struct Parts {
    std::weak_ptr<RemoteHost> host;
    std::weak_ptr<NearbyDiscovery> nearby;
    Tailscale& tailscale;
    ComputerName& computerName;
    std::function<void()> openWebsite;
    std::function<void()> quit;
  };

  explicit RemoteHostPanelActions(Parts parts);

  void setLaunchAtLogin(bool on) override;
  void setRemoteAccessEnabled(bool on) override;
  void setP2PEnabled(bool on) override;
  void checkAccessibility() override;
  void requestScreenRecording() override;
  void revokeDevice(const std::string& deviceID) override;
  void rotatePairCode() override;
  void requestTailnetRefresh() override;
  void openTailscale() override;
  void startNearbySearch() override;
  void invitePhone(const NearbyPhone& phone) override;
  void openWebsite() override;
  void quit() override;

 private:
  void withHost(const std::function<void(RemoteHost&)>& run);

  Parts parts_;
};

}  // namespace tovrane
