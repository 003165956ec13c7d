#include "host/commands/inline_commands.h"

#include "host/peer.h"
#include "host/protocol/inbound_number.h"
#include "host/remote_host.h"
#include "reach/tailscale.h"

namespace tovrane {

void InlineCommands::ping(RemoteHost& host, const InboundMessage& message, const Peer& peer) {
  const auto* sentAt = message.find("sentAt");
  nlohmann::json pong = {{"type", "pong"}};
  if (sentAt == nullptr || !sentAt->is_number()) {
    pong["sentAt"] = 0.0;
  } else if (const auto finite = finiteNumber(*sentAt)) {
    pong["sentAt"] = *finite;
  }
  // An infinite "sentAt" has no JSON form (it would go out as null): the echo leaves it out.
  host.send(pong, peer);
}

void InlineCommands::connectionInfo(RemoteHost& host, const Peer& peer) {
  // The reply carries what was known before this refresh.
  host.send(host.reachability().connectionInfo(), peer);
  host.postHost([](RemoteHost& h) { h.reachability().refreshTailnet(); });
}

void InlineCommands::diagnostics(RemoteHost& host, const Peer& peer) {
  host.send(host.diagnosticsMessage(), peer);
}

void InlineCommands::revokeSelf(RemoteHost& host, const Peer& peer) {
  // The revocation ends this phone's connections; there is nothing to reply.
  if (peer.deviceID) host.revokeDevice(*peer.deviceID);
}

void InlineCommands::setRemoteAccess(RemoteHost& host, const InboundMessage& message,
                                     const Peer& peer) {
  const auto* enabled = message.find("enabled");
  host.setRemoteAccessEnabled(enabled != nullptr && enabled->is_boolean() && enabled->get<bool>());
  host.send({{"type", "remoteAccessState"}, {"enabled", host.published().remoteAccessEnabled}},
            peer);
}

void InlineCommands::openTailscale(RemoteHost& host) { host.env_.tailscale.openApp(); }

}  // namespace tovrane
