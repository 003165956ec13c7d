/*
 * Helpers around sending media: they fit counters into 32 bits, end sessions that have run out
 * before frames go out, and drop a connection whose send failed.
 */
#include "host/media_delivery.h"

#include <algorithm>
#include <vector>

#include "base/clock.h"
#include "host/peer.h"
#include "host/remote_host.h"

namespace tovrane::MediaDelivery {

namespace {

constexpr std::int64_t kMaxWireNumber = 4'294'967'295;

}  // namespace

std::uint32_t wireNumber(std::int64_t value) {
  // Clamped before the cast, which would otherwise wrap: -5 gives 0 and 5,000,000,000 gives
  // 4,294,967,295.
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(value, 0, kMaxWireNumber));
}

void expireInactiveSessions(RemoteHost& host, Clock& clock) {
  // Collected first, so the peer map isn't being walked while expireSession runs.
  std::vector<std::shared_ptr<Peer>> expired;
  for (const auto& [connection, peer] : host.peers()) {
    if (!host.isSessionActive(*peer)) expired.push_back(peer);
  }
  for (const auto& peer : expired) {
    const auto& identity = host.identity();
    // The flag is true when the host has no identity or its validity has ended, the exact end
    // moment included.
    host.expireSession(peer, !identity || identity->validUntil() <= clock.wallNow());
  }
}

Connection::SendCompletion cancelOnSendError(std::weak_ptr<RemoteHost> host,
                                             std::weak_ptr<Peer> peer) {
  return [host = std::move(host), peer = std::move(peer)](bool written) {
    if (written) return;
    auto current = host.lock();
    auto failed = peer.lock();
    if (current && failed) failed->connection->cancel();
  };
}

}  // namespace tovrane::MediaDelivery
