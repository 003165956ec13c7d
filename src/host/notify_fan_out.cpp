#include "host/notify_fan_out.h"

#include <chrono>

#include "host/peer.h"
#include "host/remote_host.h"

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
  return peer.deviceID.has_value() && peer.notifySources.contains(notification.source) &&
         (notification.important || !peer.notifyImportantOnly);
}

void sendToSubscribers(const RemoteHost& host, const RelayedNotification& notification,
                       const nlohmann::json& message) {
  for (const auto& [connection, peer] : host.peers()) {
    if (wantsNotification(*peer, notification) && host.isSessionActive(*peer)) {
      host.send(message, *peer);
    }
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
