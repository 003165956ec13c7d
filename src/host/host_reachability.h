#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control/wake_on_lan_info.h"
#include "host/connection_info_message.h"
#include "reach/p2p_responder.h"
#include "trust/authorized_device.h"

namespace tovrane {

class RemoteHost;

// How phones can reach this host from elsewhere: the router mapping and its direct endpoints,
// the tailnet name, the P2P route and this computer's wake information, and the
// "connectionInfo" that tells authenticated phones whenever one of them changes.
//
// Owned by the host. Its state lives on the host queue; refreshDirectAccess and refreshWakeInfo
// are called on the main queue and hop to the direct and utility queues holding the host weakly.
class HostReachability {
 public:
  static constexpr std::uint32_t kMappingLifetimeSeconds = 3600;

  explicit HostReachability(RemoteHost& host) : host_(host) {}
  HostReachability(const HostReachability&) = delete;
  HostReachability& operator=(const HostReachability&) = delete;

  // ---- Main queue ----

  // Maps and probes the router port while direct and remote access are on, removes the mapping
  // otherwise; the result is published and the endpoints stored on the host queue.
  void refreshDirectAccess();
  void refreshWakeInfo();

  // ---- Host queue ----

  // Runs the P2P route while it and remote access are switched on, stops it otherwise, and tells
  // the authenticated phones either way.
  void refreshP2P();
  // The published device list as last handed over, for the P2P route.
  void setResponderDevices(std::vector<AuthorizedDevice> devices);
  // One tailnet look-up at a time, on the utility queue.
  void refreshTailnet();
  void storeWakeInfo(WakeOnLAN::Info info);
  // Stops the P2P route; the host's teardown calls it.
  void stop();

  bool p2pActive() const { return p2pActive_; }
  const std::string& cachedTailnetHost() const { return cachedTailnetHost_; }
  const std::vector<std::string>& directEndpointTexts() const { return directEndpointTexts_; }
  const WakeOnLAN::Info& wakeInfo() const { return wakeInfoCache_; }
  ConnectionInfo connectionInfoFields() const;
  // The full "connectionInfo" from the current values.
  nlohmann::json connectionInfo() const;

  // ---- Any thread ----

  // The first interface address in 100.64.0.0/10, dotted; "" when there is none.
  std::string tailnetIPv4Address() const;
  // The hardware address of the default-route interface; "" when unknown.
  std::string primaryMACAddress() const;

 private:
  void runPortMapping(bool enabled);
  void storeDirectEndpoints(std::vector<std::string> endpoints);
  void applyTailnet(std::optional<std::string> name);
  void syncResponderDevices();
  void log(std::string_view text);
  void sendToAuthenticated(const nlohmann::json& message);

  RemoteHost& host_;
  // Host queue.
  std::string cachedTailnetHost_;
  bool tailnetRefreshInFlight_ = false;
  std::vector<std::string> directEndpointTexts_;
  WakeOnLAN::Info wakeInfoCache_;
  bool p2pActive_ = false;
  std::shared_ptr<P2PResponder> responder_;
  std::vector<AuthorizedDevice> responderDevices_;
};

}  // namespace tovrane
