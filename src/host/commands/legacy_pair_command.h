#pragma once

#include <memory>

#include "host/protocol/inbound_message.h"

namespace tovrane {

class Peer;
class RemoteHost;

// "pair": phones of earlier app versions pair by sending the six-digit code the panel shows,
// without the user approving. A code is accepted up to 120 s after it was made and never twice;
// wrong codes are limited per connection and, with code pairing's failures, host-wide.
// Refusals are "error" replies with "pair." notices. Host queue only.
class LegacyPairCommand {
 public:
  // Wrong codes one connection may send; the next attempt closes it.
  static constexpr int kMaxAttemptsPerConnection = 5;

  static void handle(RemoteHost& host, const InboundMessage& message,
                     const std::shared_ptr<Peer>& peer);
};

}  // namespace tovrane
