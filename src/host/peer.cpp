#include "host/peer.h"

#include <system_error>
#include <utility>

namespace tovrane {

void Peer::Upload::discard() {
  std::error_code ignored;
  std::filesystem::remove(temporaryFile, ignored);
}

Peer::Peer(std::shared_ptr<Connection> connection, Uuid inputID, std::chrono::nanoseconds created,
           double uptimeSeconds)
    : inputID(inputID),
      connection(std::move(connection)),
      created(created),
      limiter(uptimeSeconds) {}

}  // namespace tovrane
