#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/uuid.h"
#include "notify/notify_relay.h"

namespace tovrane {

class CloudNotify;
class Peer;
class RemoteHost;

// One notification accepted by the relay, already cleaned.
struct RelayedNotification {
  std::string source;
  std::string title;
  std::string body;
  bool important = false;
};

// {"type":"notify","id","source","title","body","time"}: one id per notification, the same for
// every phone; time in seconds since 1970 as a floating-point number.
nlohmann::json notifyMessage(const RelayedNotification& notification, const Uuid& id, WallTime now);

// Whether a phone asked for this notification on its connection in this session: it is
// authenticated, subscribed to the source, and takes unimportant ones unless it said otherwise.
// Whether the session is still active is the host's test.
bool wantsNotification(const Peer& peer, const RelayedNotification& notification);

// Host queue: sends the message to every active session that wants the notification, except
// phones whose device asked for cloud delivery of it. For those one cloud record is stored, and
// they get the message directly only when that fails (no account, a failed save) or the cloud
// path was switched off meanwhile.
void fanOutNotification(RemoteHost& host, const RelayedNotification& notification,
                        const nlohmann::json& message, std::shared_ptr<CloudNotify> cloud);

// Host queue: the message to each deferred phone whose session is still active.
void sendNotifyToPeers(const RemoteHost& host, const std::vector<std::shared_ptr<Peer>>& deferred,
                       const nlohmann::json& message);

// The relay's delivery callback for this host, holding it weakly: once the host is gone,
// notifications are dropped.
NotifyRelay::DeliverCallback notificationDelivery(std::weak_ptr<RemoteHost> host);

}  // namespace tovrane
