#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

#include "host/protocol/inbound_message.h"

namespace tovrane {

class Peer;
class RemoteHost;

// Where a command runs: at once on the host queue, handed to the main queue (the desktop's
// thread), or on a queue that may block.
enum class CommandQueue { host, main, global };

// The back half of the host's line handling: routes a command that passed the gate to its
// handler on its queue, after the per-phone cooldowns. Every handler on the main queue first
// re-checks on the host queue that its phone is still current, and does nothing otherwise.
// Host queue only.
class CommandRouter {
 public:
  static constexpr std::chrono::seconds kFileCooldown{10};
  static constexpr std::chrono::seconds kWakeRelayCooldown{5};

  explicit CommandRouter(RemoteHost& host);

  // The queue of each of the phone's command types; nothing for a type that is not a command.
  static std::optional<CommandQueue> queueFor(std::string_view type);

  void route(const InboundMessage& message, const std::shared_ptr<Peer>& peer);
  // "pairingRequest", "pairingProof" and "pair" from a permitted origin.
  void routePairing(const InboundMessage& message, const std::shared_ptr<Peer>& peer);

 private:
  bool passesCooldown(const InboundMessage& message, Peer& peer);
  void runOnHostQueue(const InboundMessage& message, const std::shared_ptr<Peer>& peer);
  void postToMain(const InboundMessage& message, const std::shared_ptr<Peer>& peer);
  void postToGlobal(const InboundMessage& message, const std::shared_ptr<Peer>& peer);
  static void runOnMain(RemoteHost& host, const InboundMessage& message,
                        const std::shared_ptr<Peer>& peer);

  RemoteHost& host_;
};

}  // namespace tovrane
