#include "host/commands/inline_commands.h"

#include "host/peer.h"
#include "host/remote_host.h"
#include "reach/tailscale.h"

namespace tovrane {

void InlineCommands::ping(RemoteHost& host, const InboundMessage& message, const Peer& peer) {
  const auto* sentAt = message.find("sentAt");
  const double echoed = sentAt != nullptr && sentAt->is_number() ? sentAt->get<double>() : 0.0;
  host.send({{"type", "pong"}, {"sentAt", echoed}}, peer);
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
