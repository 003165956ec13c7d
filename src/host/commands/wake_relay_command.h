#pragma once

#include <chrono>
#include <memory>

#include "host/protocol/inbound_message.h"
#include "host/remote_host_environment.h"

namespace tovrane {

class NetworkInterfaces;
class Peer;
class RemoteHost;

// "wakeMac": magic packets for another computer through this one's physical interfaces, then
// "wakeSent" with the count and an event-log line. Runs on a queue that may block; the reply
// goes out even when the phone's session ended meanwhile, as the packets went anyway.
class WakeRelayCommand {
 public:
  static constexpr std::string_view kRelayed = "Wake signal relayed for another Mac";
  static constexpr std::chrono::seconds kRelayedWindow{5};

  // On the blocking queue; the host is held only to reply.
  static void handle(const std::weak_ptr<RemoteHost>& host, const NetworkInterfaces& interfaces,
                     const WakeRelayFunction& relay, const InboundMessage& message,
                     const std::shared_ptr<Peer>& peer);
};

}  // namespace tovrane
