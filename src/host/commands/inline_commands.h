#pragma once

#include <memory>

#include "host/protocol/inbound_message.h"

namespace tovrane {

class Peer;
class RemoteHost;

// The commands the router answers itself, without a desktop service: "ping",
// "connectionInfo", "diagnostics" and "revokeSelf" on the host queue, "setRemoteAccess" and
// "openTailscale" on the main queue (after the router's peer re-check).
class InlineCommands {
 public:
  // Host queue.
  static void ping(RemoteHost& host, const InboundMessage& message, const Peer& peer);
  static void connectionInfo(RemoteHost& host, const Peer& peer);
  static void diagnostics(RemoteHost& host, const Peer& peer);
  static void revokeSelf(RemoteHost& host, const Peer& peer);
  // Main queue.
  static void setRemoteAccess(RemoteHost& host, const InboundMessage& message, const Peer& peer);
  static void openTailscale(RemoteHost& host);
};

}  // namespace tovrane
