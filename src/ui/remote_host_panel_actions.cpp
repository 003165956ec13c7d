/*
 * Passes the panel's requests on to the objects that carry them out. Requests that need only the
 * host go through withHost, which locks the weak pointer for one call. An invitation locks both
 * the host and the nearby search, while Tailscale and the computer name are plain references that
 * must outlive this object.
 */
#include "ui/remote_host_panel_actions.h"

#include "host/remote_host.h"
#include "platform/computer_name.h"
#include "reach/tailscale.h"
#include "trust/nearby_discovery.h"

namespace tovrane {

RemoteHostPanelActions::RemoteHostPanelActions(Parts parts) : parts_(std::move(parts)) {}

// The locked pointer keeps the host alive until run returns. run is called before withHost returns
// and is not stored, which is why revokeDevice can capture its argument by reference.
void RemoteHostPanelActions::withHost(const std::function<void(RemoteHost&)>& run) {
  if (const auto host = parts_.host.lock()) run(*host);
}

void RemoteHostPanelActions::setLaunchAtLogin(bool on) {
  withHost([on](RemoteHost& host) { host.setLaunchAtLogin(on); });
}

void RemoteHostPanelActions::setRemoteAccessEnabled(bool on) {
  withHost([on](RemoteHost& host) { host.setRemoteAccessEnabled(on); });
}

void RemoteHostPanelActions::setP2PEnabled(bool on) {
  withHost([on](RemoteHost& host) { host.setP2PEnabled(on); });
}

void RemoteHostPanelActions::checkAccessibility() {
  withHost([](RemoteHost& host) { host.checkAccessibility(); });
}

void RemoteHostPanelActions::requestScreenRecording() {
  withHost([](RemoteHost& host) { host.requestScreenRecordingAccess(); });
}

void RemoteHostPanelActions::revokeDevice(const std::string& deviceID) {
  withHost([&deviceID](RemoteHost& host) { host.revokeDevice(deviceID); });
}

void RemoteHostPanelActions::rotatePairCode() {
  withHost([](RemoteHost& host) { host.rotatePairCode(); });
}

void RemoteHostPanelActions::requestTailnetRefresh() {
  withHost([](RemoteHost& host) { host.requestTailnetRefresh(); });
}

void RemoteHostPanelActions::openTailscale() { parts_.tailscale.openApp(); }

void RemoteHostPanelActions::startNearbySearch() {
  if (const auto nearby = parts_.nearby.lock()) nearby->startSearching();
}

void RemoteHostPanelActions::invitePhone(const NearbyPhone& phone) {
  const auto host = parts_.host.lock();
  const auto nearby = parts_.nearby.lock();
  // The invitation needs both: the host publishes the Bonjour name, and the search sends it.
  if (!host || !nearby) return;
  std::string name = parts_.computerName.localizedName();
  if (name.empty()) name = "Mac";
  nearby->invite(phone, host->published().bonjourName, std::move(name));
}

void RemoteHostPanelActions::openWebsite() {
  // Calling an empty std::function throws, so an unset action is skipped.
  if (parts_.openWebsite) parts_.openWebsite();
}

void RemoteHostPanelActions::quit() {
  if (parts_.quit) parts_.quit();
}

}  // namespace tovrane
