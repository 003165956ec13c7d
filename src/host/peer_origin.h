#pragma once

#include <optional>

#include "host/net/connection.h"

namespace tovrane {

// Where a phone connection comes from. Decides whether it is admitted, how long it may stay
// unauthenticated, whether it may pair and whether failed token checks close it.
enum class PeerOrigin {
  local,    // neither public nor in 100.64.0.0/10: LAN, loopback, link-local, reserved
  tailnet,  // IPv4 in 100.64.0.0/10, Tailscale's range
  internet  // a public address; also every connection of the P2P bridge listener
};

// The origin of a connection from its remote endpoint, ignoring an IPv6 zone suffix. Nothing
// when the endpoint cannot be read: the socket is already gone, and such a connection must be
// closed rather than trusted as local.
std::optional<PeerOrigin> peerOrigin(const std::optional<RemoteEndpoint>& endpoint);

}  // namespace tovrane
