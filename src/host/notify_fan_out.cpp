/*
 * Delivers one relayed notification to the connected phones, splitting them between direct sending
 * and the cloud. fanOutNotification sends at once to phones whose device did not choose the cloud
 * and sets the others aside. cloudNotifyFinished brings those back to sendNotifyToPeers on the
 * host queue when no record was stored. Callbacks that wait on the cloud or the relay hold the
 * host weakly, so a pending one does not keep it alive.
 */
#include "host/notify_fan_out.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "host/peer.h"
#include "host/remote_host.h"
#include "notify/cloud_notify.h"
#include "notify/notify_device_preferences.h"
#include "trust/device_registry.h"

namespace tovrane {

nlohmann::json notifyMessage(const RelayedNotification& notification, const Uuid& id,
                             WallTime now) {
  return {{"type", "notify"},
          {"id", id.toString()},
          {"source", notification.source},
          {"title", notification.title},
          {"body", notification.body},
          {"time", std::chrono::duration<double>(now.time_since_epoch()).count()}};
}

bool wantsNotification(const Peer& peer, const RelayedNotification& notification) {
  // With notifyImportantOnly set, an unimportant notification fails here even from a subscribed
  // source, while an important one passes.
  return peer.deviceID.has_value() && peer.notifySources.contains(notification.source) &&
         (notification.important || !peer.notifyImportantOnly);
}

namespace {

// The cloud path's end, on the store's thread: a failure hands the deferred phones to the host.
void cloudNotifyFinished(const std::weak_ptr<RemoteHost>& host, bool stored,
                         std::vector<std::shared_ptr<Peer>> deferred, nlohmann::json message) {
  if (stored) return;
  // A host that is already gone has no phones left to reach, so the fallback is dropped.
  if (auto held = host.lock()) {
    held->onQueue([deferred = std::move(deferred), message = std::move(message)](RemoteHost& h) {
      sendNotifyToPeers(h, deferred, message);
    });
  }
}

bool isPaired(const RemoteHost& host, const std::string& deviceID) {
  // Without a registry no device counts as paired.
  const auto* registry = host.registry();
  if (registry == nullptr) return false;
  const auto& devices = registry->devices();
  return std::any_of(devices.begin(), devices.end(),
                     [&](const AuthorizedDevice& device) { return device.id == deviceID; });
}

}  // namespace

void fanOutNotification(RemoteHost& host, const RelayedNotification& notification,
                        const nlohmann::json& message, std::shared_ptr<CloudNotify> cloud) {
  std::set<std::string> cloudDevices;
  if (cloud->isEnabled()) {
    cloudDevices = cloudNotifyDevices(
        notifyDevicePreferences(cloud->settings()), notification.source, notification.important,
        [&](const std::string& deviceID) { return isPaired(host, deviceID); });
  }
  std::vector<std::shared_ptr<Peer>> deferred;
  for (const auto& [connection, peer] : host.peers()) {
    // A phone that passes has a deviceID, which the dereference below relies on.
    if (!wantsNotification(*peer, notification) || !host.isSessionActive(*peer)) continue;
    if (cloudDevices.contains(*peer->deviceID)) {
      deferred.push_back(peer);
    } else {
      host.send(message, *peer);
    }
  }
  // Nobody chose the cloud, so deferred is empty too. The test is not on deferred, because a
  // device that chose the cloud but is not connected still needs the record.
  if (cloudDevices.empty()) return;
  if (!cloud->isEnabled()) {
    host.onQueue([deferred = std::move(deferred), message](RemoteHost& h) {
      sendNotifyToPeers(h, deferred, message);
    });
    return;
  }
  cloud->send(
      notification.title, notification.body, notification.source,
      [host = host.weak_from_this(), deferred = std::move(deferred), message](bool stored) mutable {
        cloudNotifyFinished(host, stored, std::move(deferred), std::move(message));
      });
}

void sendNotifyToPeers(const RemoteHost& host, const std::vector<std::shared_ptr<Peer>>& deferred,
                       const nlohmann::json& message) {
  for (const auto& peer : deferred) {
    // Sessions can end between being deferred and this send, so each is tested again; the shared
    // pointer keeps only the Peer object alive.
    if (host.isSessionActive(*peer)) host.send(message, *peer);
  }
}

NotifyRelay::DeliverCallback notificationDelivery(std::weak_ptr<RemoteHost> host) {
  return [host = std::move(host)](const std::string& source, const std::string& title,
                                  const std::string& body, bool important) {
    if (auto held = host.lock()) {
      held->deliverNotification(RelayedNotification{source, title, body, important});
    }
  };
}

}  // namespace tovrane
