#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "host/protocol/inbound_message.h"

namespace tovrane {

class Peer;
class RemoteHost;

// Code pairing on a session connection: "pairingRequest" puts a prompt before the user, the
// user's approval sends "pairingChallenge", and one "pairingProof" either pairs the phone
// ("paired", which authenticates the connection) or fails. Replies never say why a request
// failed. Host queue, except the prompt steps, which run on the main queue.
class CodePairingCommands {
 public:
  // Between two accepted requests, host-wide.
  static constexpr std::chrono::seconds kRequestSpacing{5};
  // The proof must arrive this soon after the connection was admitted (continuous clock).
  static constexpr std::chrono::seconds kProofDeadline{120};

  // "pairingRequest": accepted (the prompt appears, no reply yet) or "pairingFailed".
  static void request(RemoteHost& host, const InboundMessage& message,
                      const std::shared_ptr<Peer>& peer);
  // "pairingProof" (and any other pairing type but "pair"): "paired" or "pairingFailed".
  static void proof(RemoteHost& host, const InboundMessage& message,
                    const std::shared_ptr<Peer>& peer);
  // The user's decision about the request with this id; nothing when no connection holds it.
  static void applyDecision(RemoteHost& host, const std::string& requestID, bool approved,
                            const std::optional<std::string>& code);

  // Main queue: the prompt of requestID, if it is still the one shown, becomes approved, with
  // the code this computer shows (none when the phone shows it).
  static void markPromptApproved(RemoteHost& host, const std::string& requestID,
                                 const std::optional<std::string>& code);

 private:
  // Queues the prompt's removal on the main queue.
  static void dismissPrompt(RemoteHost& host);
};

}  // namespace tovrane
