/*
 * Derives a connection's origin from the class of its remote address.
 */
#include "host/peer_origin.h"

#include <string_view>

#include "reach/address_class.h"

namespace tovrane {

std::optional<PeerOrigin> peerOrigin(const std::optional<RemoteEndpoint>& endpoint) {
  if (!endpoint) return std::nullopt;
  std::string_view host = endpoint->host;
  // "fe80::1%eth0" becomes "fe80::1"; without a '%', find returns npos and the whole host stays.
  host = host.substr(0, host.find('%'));
  switch (classifyAddress(host)) {
    case AddressClass::global:
      return PeerOrigin::internet;
    case AddressClass::sharedCGNAT:
      return PeerOrigin::tailnet;
    default:
      return PeerOrigin::local;
  }
}

}  // namespace tovrane
