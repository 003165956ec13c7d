/*
 * Turns raw socket addresses into a numeric host text plus a port in host byte order.
 * remoteEndpointOfSocket() asks the kernel for the peer and passes the result to
 * remoteEndpointFromSocketAddress(), which chooses by address family and formats the host through
 * numericHost().
 */
#include "host/net/tls_remote_endpoint.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cstring>

namespace tovrane {

namespace {

std::optional<std::string> numericHost(const sockaddr* address, socklen_t length) {
  char host[NI_MAXHOST];
  // NI_NUMERICHOST formats the address itself, so no name lookup can delay the caller.
  if (::getnameinfo(address, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) {
    return std::nullopt;
  }
  return std::string(host);
}

}  // namespace

std::optional<RemoteEndpoint> remoteEndpointFromSocketAddress(const sockaddr* address,
                                                              socklen_t length) {
  if (address == nullptr) return std::nullopt;
  // The length is checked before the cast, so a truncated address ends as nullopt and its missing
  // bytes are not read.
  if (address->sa_family == AF_INET && length >= socklen_t(sizeof(sockaddr_in))) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    auto host = numericHost(address, sizeof(sockaddr_in));
    if (!host) return std::nullopt;
    return RemoteEndpoint{*host, ntohs(v4->sin_port)};
  }
  if (address->sa_family == AF_INET6 && length >= socklen_t(sizeof(sockaddr_in6))) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
      // A dual-stack socket reports IPv4 peers as ::ffff:a.b.c.d; callers classify plain IPv4.
      sockaddr_in v4{};
      v4.sin_family = AF_INET;
      // Copied without conversion, since both fields are in network order; ntohs runs once, in the
      // nested call.
      v4.sin_port = v6->sin6_port;
      // The IPv4 address is the last four of the 16 bytes, at offsets 12 to 15.
      std::memcpy(&v4.sin_addr, v6->sin6_addr.s6_addr + 12, 4);
      return remoteEndpointFromSocketAddress(reinterpret_cast<const sockaddr*>(&v4), sizeof v4);
    }
    // getnameinfo writes the zone as "%" plus the interface name (or its index).
    auto host = numericHost(address, sizeof(sockaddr_in6));
    if (!host) return std::nullopt;
    return RemoteEndpoint{*host, ntohs(v6->sin6_port)};
  }
  return std::nullopt;
}

std::optional<RemoteEndpoint> remoteEndpointOfSocket(int socket) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return std::nullopt;
  }
  return remoteEndpointFromSocketAddress(reinterpret_cast<const sockaddr*>(&address), length);
}

}  // namespace tovrane
