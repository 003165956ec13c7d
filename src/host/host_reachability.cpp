/*
 * Gathers the routes by which phones can reach this host and sends them to authenticated phones.
 * Slow look-ups run on the direct and utility queues, holding the host weakly; their results are
 * posted back to the host queue, where the cached fields change, and the values shown to the user
 * are published on the main queue. Direct endpoints and wake information are sent only when they
 * differ from the cached ones, while a tailnet or P2P refresh sends each time. The P2P responder
 * is created on demand and fed from a device list that is kept even while the route is off.
 */
#include "host/host_reachability.h"

#include "base/task_queue.h"
#include "control/wake_on_lan_interfaces.h"
#include "host/remote_host.h"
#include "platform/network_interfaces.h"
#include "platform/settings.h"
#include "reach/address_class.h"
#include "reach/endpoint_text.h"
#include "reach/ip_address.h"
#include "reach/p2p_log_file.h"
#include "reach/p2p_relay_url.h"
#include "reach/port_mapper.h"
#include "reach/stun_servers.h"
#include "reach/tailscale.h"

namespace tovrane {

namespace {

constexpr std::size_t kDirectIPv6Candidates = 2;
constexpr std::chrono::seconds kP2PLogRepeatWindow{5};

// The STUN servers handed to the P2P answerer, as ICE URLs.
std::vector<std::string> iceServers(const Settings& settings) {
  std::vector<std::string> urls;
  for (const auto& server : stunServers(settings)) urls.push_back(stunURL(server));
  return urls;
}

// Newest pairing first: the registry keeps the oldest first, and the responder listens for the
// first 16, so a newly paired phone must never fall off the end.
std::vector<std::string> tokenHashes(const std::vector<AuthorizedDevice>& devices) {
  std::vector<std::string> hashes;
  hashes.reserve(devices.size());
  // Walks backwards: devices A, B, C in registry order give the hashes of C, B, A.
  for (auto device = devices.rbegin(); device != devices.rend(); ++device) {
    hashes.push_back(device->tokenHash);
  }
  return hashes;
}

}  // namespace

void HostReachability::refreshDirectAccess() {
  // A host that presents no pairing UI leaves the router alone and publishes no status.
  if (!host_.options_.presentPairingUI) return;
  const bool enabled =
      host_.published_.directAccessEnabled && host_.published_.remoteAccessEnabled;
  // "Checking" is shown only when a probe follows; switching off goes straight to the final state.
  if (enabled) {
    host_.publish(
        [](HostPublishedState& state) { state.directStatus = DirectReachability::checking; });
  }
  // The switches are read here on the main queue and travel as one flag, so the direct queue
  // doesn't touch the published state.
  host_.env_.directQueue.post([w = host_.weak(), enabled] {
    if (auto host = w.lock()) host->reachability().runPortMapping(enabled);
  });
}

void HostReachability::runPortMapping(bool enabled) {
  const std::uint16_t port = host_.options_.port;
  PortMapper& mapper = host_.env_.portMapper;
  // Stays empty when access is off, so storing it below withdraws endpoints announced earlier.
  std::vector<std::string> endpoints;
  DirectReachability reachability = DirectReachability::off;
  if (!enabled) {
    mapper.unmap(port);
  } else {
    const DirectProbe probe = mapper.probe(port, kMappingLifetimeSeconds);
    reachability = probe.reachability;
    if (probe.mapping) {
      // Uses the router's external address and port, which may differ from the local port; an
      // address that yields no public endpoint is left out.
      if (auto endpoint = publicEndpoint(probe.mapping->externalIP, probe.mapping->externalPort)) {
        endpoints.push_back(endpointText(endpoint->host, endpoint->port));
      }
    }
    for (std::size_t index = 0; port != 0 && index < probe.ipv6.size(); ++index) {
      // Limits the addresses looked at, not those accepted: if the first of three is link-local,
      // only the second can be added and the third is never tried.
      if (index == kDirectIPv6Candidates) break;
      const auto address = normalizeAddress(probe.ipv6[index]);
      if (address && classifyAddress(*address) == AddressClass::global) {
        // IPv6 needs no mapping, so the address goes with the host's own port; that is why port 0
        // skips this loop.
        endpoints.push_back(endpointText(*address, port));
      }
    }
  }
  host_.postMain([reachability](RemoteHost& host) {
    host.publish([&](HostPublishedState& state) { state.directStatus = reachability; });
  });
  host_.postHost([endpoints = std::move(endpoints)](RemoteHost& host) mutable {
    host.reachability().storeDirectEndpoints(std::move(endpoints));
  });
}

void HostReachability::storeDirectEndpoints(std::vector<std::string> endpoints) {
  // Compared before the move, which hands the new list over. The same endpoints in another order
  // count as a change.
  const bool changed = endpoints != directEndpointTexts_;
  directEndpointTexts_ = std::move(endpoints);
  if (changed) sendToAuthenticated(connectionInfo());
}

void HostReachability::refreshP2P() {
  const bool shouldRun = host_.serving_ && host_.p2pSwitch_ && host_.remoteAccessSwitch_ &&
                         host_.options_.presentPairingUI;
  if (!shouldRun) {
    stop();
  } else {
    // An existing responder is kept, so relay and ICE settings are read only when one is created,
    // after a stop or at the first start.
    if (!responder_) {
      P2PResponderSetup setup;
      setup.relayBaseURL = p2pRelayURL(host_.env_.settings);
      setup.iceServers = iceServers(host_.env_.settings);
      // Both callbacks hold the host weakly: the host owns this object and with it the responder,
      // so a strong pointer would keep the host alive through its own member.
      setup.bridgePort = [w = host_.weak()]() -> std::optional<std::uint16_t> {
        auto host = w.lock();
        return host ? host->bridgePort() : std::nullopt;
      };
      setup.log = [w = host_.weak()](const std::string& text) {
        if (auto host = w.lock()) host->reachability().log(text);
      };
      if (host_.env_.p2pResponders) responder_ = host_.env_.p2pResponders(std::move(setup));
      // Without a responder this build has no P2P route, and phones are told so.
      if (responder_) log("route switched on");
    }
    // Set before the devices are synced, because syncResponderDevices does nothing while the route
    // is inactive.
    p2pActive_ = responder_ != nullptr;
    syncResponderDevices();
  }
  // Also when the route went away: a phone must not keep offering a route that is gone.
  sendToAuthenticated(connectionInfo());
}

void HostReachability::stop() {
  // Cleared even without a responder, so connectionInfo stops offering the route. Phones aren't
  // told here; refreshP2P does that after calling stop.
  p2pActive_ = false;
  if (!responder_) return;
  responder_->stop();
  responder_.reset();
}

void HostReachability::setResponderDevices(std::vector<AuthorizedDevice> devices) {
  // Kept whether or not the route runs, so a responder created later gets the current devices from
  // refreshP2P.
  responderDevices_ = std::move(devices);
  syncResponderDevices();
}

void HostReachability::syncResponderDevices() {
  if (p2pActive_ && responder_) responder_->update(tokenHashes(responderDevices_));
}

void HostReachability::log(std::string_view text) {
  host_.eventLog().record("P2P: " + std::string(text), kP2PLogRepeatWindow);
  if (host_.options_.presentPairingUI) {
    appendP2PLogLine(host_.options_.p2pLogFile, text, host_.env_.clock.wallNow());
  }
}

void HostReachability::refreshTailnet() {
  // Calls made during a look-up are dropped, not queued. The flag is cleared in applyTailnet, so
  // each look-up must end there, with or without a name.
  if (tailnetRefreshInFlight_) return;
  tailnetRefreshInFlight_ = true;
  // Weakly: a host that is gone has no flag left to clear.
  host_.env_.utilityQueue.post([w = host_.weak()] {
    auto host = w.lock();
    if (!host) return;
    auto name = host->env_.tailscale.readStatus();
    host->postHost([name = std::move(name)](RemoteHost& h) mutable {
      h.reachability().applyTailnet(std::move(name));
    });
  });
}

void HostReachability::applyTailnet(std::optional<std::string> name) {
  tailnetRefreshInFlight_ = false;
  // Without a name the first tailnet address stands in, which is "" when no interface has one.
  std::string address = name ? *name : tailnetIPv4Address();
  cachedTailnetHost_ = address;
  host_.postMain([address](RemoteHost& host) {
    host.publish([&](HostPublishedState& state) { state.tailnetAddress = address; });
  });
  sendToAuthenticated(connectionInfo());
}

void HostReachability::refreshWakeInfo() {
  host_.env_.utilityQueue.post([w = host_.weak()] {
    auto host = w.lock();
    if (!host) return;
    // The interfaces are read here on the utility queue; only the finished value crosses to the
    // host queue.
    host->postHost([info = WakeOnLAN::currentInfo(host->env_.networkInterfaces)](RemoteHost& h) {
      h.reachability().storeWakeInfo(info);
    });
  });
}

void HostReachability::storeWakeInfo(WakeOnLAN::Info info) {
  if (info == wakeInfoCache_) return;
  wakeInfoCache_ = std::move(info);
  // Only the wake part is sent, since nothing else changed.
  sendToAuthenticated(wakeOnlyConnectionInfoMessage(wakeInfoCache_));
}

ConnectionInfo HostReachability::connectionInfoFields() const {
  return ConnectionInfo{.tailnetHost = cachedTailnetHost_,
                        .tailnetIP = tailnetIPv4Address(),
                        .directEndpoints = directEndpointTexts_,
                        .p2p = p2pActive_,
                        .wake = wakeInfoCache_};
}

nlohmann::json HostReachability::connectionInfo() const {
  return connectionInfoMessage(connectionInfoFields());
}

std::string HostReachability::tailnetIPv4Address() const {
  for (const auto& interface : host_.env_.networkInterfaces.interfaces()) {
    for (const auto& entry : interface.ipv4) {
      const auto bytes = parseIPv4Address(entry.address);
      if (bytes && classifyIPv4(*bytes) == AddressClass::sharedCGNAT) return entry.address;
    }
  }
  return {};
}

std::string HostReachability::primaryMACAddress() const {
  return WakeOnLAN::primaryMACAddress(host_.env_.networkInterfaces);
}

void HostReachability::sendToAuthenticated(const nlohmann::json& message) {
  host_.sendToAuthenticatedPeers(message);
}

}  // namespace tovrane
