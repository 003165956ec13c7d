#pragma once

#include <string>

namespace tovrane {

struct NearbyPhone;

// What the panel and the status menu ask of the host, the nearby search and the desktop. Each
// hops to its owner's queue itself; results come back as published state. Main thread only.
class PanelActions {
 public:
  virtual ~PanelActions() = default;

  virtual void setLaunchAtLogin(bool on) = 0;
  virtual void setRemoteAccessEnabled(bool on) = 0;
  virtual void setP2PEnabled(bool on) = 0;
  // X11 has no permission prompt: both re-check and publish what they find.
  virtual void checkAccessibility() = 0;
  virtual void requestScreenRecording() = 0;
  virtual void revokeDevice(const std::string& deviceID) = 0;
  virtual void rotatePairCode() = 0;
  virtual void requestTailnetRefresh() = 0;
  virtual void openTailscale() = 0;
  virtual void startNearbySearch() = 0;
  // Invites the phone to pair with this computer's service, under this computer's name.
  virtual void invitePhone(const NearbyPhone& phone) = 0;
  virtual void openWebsite() = 0;
  virtual void quit() = 0;
};

}  // namespace tovrane
