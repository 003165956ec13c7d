/*
 * Sets up a phone's session state and reads the ID of its pending pairing request.
 */
#include "host/peer.h"

#include <utility>

#include "trust/code_pairing.h"

namespace tovrane {

Peer::Peer(std::shared_ptr<Connection> connection, Uuid inputID, std::chrono::nanoseconds created,
           double uptimeSeconds)
    : inputID(inputID),
      connection(std::move(connection)),
      created(created),
      limiter(uptimeSeconds) {}

std::optional<std::string> Peer::pairingRequestID() const {
  if (!pairingRequest || !pairingRequest->is_object()) return std::nullopt;
  const auto found = pairingRequest->find(CodePairing::kRequestIDKey);
  // The request is untyped JSON: a missing or non-string ID gives nothing instead of an exception.
  if (found == pairingRequest->end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace tovrane
