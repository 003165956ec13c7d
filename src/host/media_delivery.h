#pragma once

#include <cstdint>
#include <memory>

#include "host/net/connection.h"

namespace tovrane {

class Clock;
class Peer;
class RemoteHost;

// Shared steps of every delivery of screen media (video, stills, sound) to watching phones.
namespace MediaDelivery {

// A phone's frame or audio number on the wire: counts above 4,294,967,295 are sent as that.
std::uint32_t wireNumber(std::int64_t value);

// Host queue: ends every session that is no longer active, so that no frame reaches a phone
// whose session has run out.
void expireInactiveSessions(RemoteHost& host, Clock& clock);

// A send completion that cancels the phone's connection when the bytes did not reach it;
// nothing once the host or the phone is gone.
Connection::SendCompletion cancelOnSendError(std::weak_ptr<RemoteHost> host,
                                             std::weak_ptr<Peer> peer);

}  // namespace MediaDelivery

}  // namespace tovrane
