#pragma once

#include <sys/socket.h>

#include <optional>

#include "host/net/connection.h"

namespace tovrane {

// The remote endpoint of a socket address as getpeername reports it: the numeric host text, with
// an IPv4-mapped IPv6 address shown as plain IPv4 and an IPv6 zone after "%". Nullopt for an
// address that is not IPv4 or IPv6.
std::optional<RemoteEndpoint> remoteEndpointFromSocketAddress(const sockaddr* address,
                                                              socklen_t length);

// The peer of a connected socket; nullopt when getpeername fails (the socket is already gone).
std::optional<RemoteEndpoint> remoteEndpointOfSocket(int socket);

}  // namespace tovrane
