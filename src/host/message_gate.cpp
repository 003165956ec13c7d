/*
 * Decides what becomes of each line a phone sends. The peer must be registered with an active
 * session state, then pay from its rate budget, and only then is the line parsed. Pairing messages
 * branch off before the token check; the rest need a known token, and "hello" opens the session
 * whose id and rising sequence numbers later commands must carry. A line can be parsed here
 * through admit, or elsewhere between mayParse and admitParsed; both ways meet in admitMessage.
 */
#include "host/message_gate.h"

#include <chrono>
#include <string>

#include "base/clock.h"
#include "base/uuid.h"
#include "host/peer.h"
#include "host/protocol/command_validator.h"
#include "host/protocol/inbound_number.h"
#include "host/ready_message.h"
#include "host/remote_host.h"
#include "trust/device_registry.h"

namespace tovrane {

namespace {

constexpr std::string_view kLocalPairingOnly = "Új eszköz csak a helyi hálózaton párosítható.";
constexpr std::string_view kPairingRequired = "Biztonságos párosítás szükséges.";
constexpr std::string_view kInvalidCommand = "Érvénytelen vagy túl gyakori parancs.";

bool isPairingType(std::string_view type) {
  return type == "pairingRequest" || type == "pairingProof" || type == "pair";
}

// Points into the message, so the result is valid only while that message lives and isn't moved
// from. A missing key and a value that isn't a string both give null.
const std::string* stringMember(const InboundMessage& message, std::string_view key) {
  const auto* value = message.find(key);
  return value != nullptr && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

}  // namespace

MessageGate::MessageGate(RemoteHost& host) : host_(host) {}

bool MessageGate::isRegistered(const std::shared_ptr<Peer>& peer) const {
  const auto& peers = host_.peers();
  const auto entry = peers.find(peer->connection.get());
  // The stored peer must be this very one, not just another under the same connection key, and not
  // already on its way out.
  return entry != peers.end() && entry->second == peer && !peer->expiring;
}

bool MessageGate::isCurrent(const std::shared_ptr<Peer>& peer) {
  if (!isRegistered(peer)) return false;
  if (!host_.isSessionActive(*peer)) {
    const auto& identity = host_.identity();
    // The flag tells expireSession whether the host's own identity is missing or past its
    // validity.
    host_.expireSession(peer, !identity || identity->validUntil() <= host_.env_.clock.wallNow());
    return false;
  }
  return true;
}

bool MessageGate::mayParse(const std::shared_ptr<Peer>& peer) {
  if (!isCurrent(peer)) return false;
  // Spent before parsing, so that malformed lines drain the budget too.
  if (!peer->limiter.allow(host_.env_.clock)) {
    // Going over the budget costs the phone its connection, not just this line.
    host_.dropPeer(peer);
    return false;
  }
  return true;
}

std::optional<MessageGate::Admitted> MessageGate::admit(std::string_view line,
                                                        const std::shared_ptr<Peer>& peer,
                                                        std::size_t readableAfter) {
  if (!mayParse(peer)) return std::nullopt;
  return admitMessage(parser_.parse(line, readableAfter), peer);
}

std::optional<MessageGate::Admitted> MessageGate::admitParsed(std::optional<InboundMessage> message,
                                                              const std::shared_ptr<Peer>& peer) {
  // The budget isn't charged again, since mayParse has already done so for this line.
  if (!isCurrent(peer)) return std::nullopt;
  return admitMessage(std::move(message), peer);
}

std::optional<MessageGate::Admitted> MessageGate::admitMessage(
    std::optional<InboundMessage> message, const std::shared_ptr<Peer>& peer) {
  // A line that didn't parse is ignored without a reply.
  if (!message) return std::nullopt;

  const std::string_view type = message->type();
  if (isPairingType(type)) {
    if (peer->origin == PeerOrigin::internet) {
      host_.eventLog().record("Pairing attempt from the internet refused",
                              std::chrono::nanoseconds::zero());
      // The last argument closes the connection after the message.
      host_.send({{"type", "error"}, {"message", kLocalPairingOnly}}, *peer, true);
      return std::nullopt;
    }
    // Let through before the token check, because a phone that is still pairing has no token yet.
    return Admitted{.message = std::move(*message), .pairing = true};
  }

  std::optional<AuthorizedDevice> device;
  const std::string* token = stringMember(*message, "token");
  if (token != nullptr && host_.registry() != nullptr) {
    device = host_.registry()->deviceForToken(*token);
  }
  // A missing token, an unknown one and a host without a registry all end in the same refusal.
  if (!device) {
    refuseToken(*peer);
    return std::nullopt;
  }
  // Comes before the session check, as it is what creates the session that check asks for.
  if (type == "hello") {
    hello(*message, *device, peer);
    return std::nullopt;
  }
  std::int64_t sequence = 0;
  if (!sessionAccepts(*message, *device, *peer, sequence)) {
    host_.send({{"type", "error"}, {"message", kInvalidCommand}}, *peer);
    return std::nullopt;
  }
  // Stored only after every check has passed, so a refused command doesn't use up its number.
  peer->lastRequestSequence = sequence;
  return Admitted{.message = std::move(*message)};
}

void MessageGate::refuseToken(Peer& peer) {
  peer.authFailures += 1;
  // From the internet, failures one and two get an error and the third also closes the connection.
  // Local phones are counted but not closed here.
  const bool close =
      peer.origin == PeerOrigin::internet && peer.authFailures >= kMaxInternetAuthFailures;
  host_.send({{"type", "authenticationError"}, {"message", kPairingRequired}}, peer, close);
}

bool MessageGate::sessionAccepts(const InboundMessage& message, const AuthorizedDevice& device,
                                 const Peer& peer, std::int64_t& sequence) const {
  // The token's device must be the one that said "hello" on this connection; a valid token of
  // another device isn't enough.
  if (peer.deviceID != device.id) return false;
  const std::string* session = stringMember(message, "sessionID");
  if (session == nullptr || *session != peer.sessionID) return false;
  const auto* value = message.find("requestSequence");
  if (value == nullptr) return false;
  // Compared with its bounds before it becomes an integer: 1e300 is refused, not converted.
  const auto fresh = exactInteger(*value);
  // Numbers must rise but may skip: after 7, a second 7 is refused while 8 or 12 is accepted.
  if (!fresh || *fresh <= peer.lastRequestSequence) return false;
  if (!isValidCommand(message.json())) return false;
  // Written only on success; on refusal the caller's value is untouched.
  sequence = *fresh;
  return true;
}

void MessageGate::hello(const InboundMessage& message, const AuthorizedDevice& device,
                        const std::shared_ptr<Peer>& peer) {
  const std::string* clientID = stringMember(message, "clientID");
  if (clientID == nullptr || *clientID != device.id) {
    // A token used under another client id ends the connection without a reply.
    peer->connection->cancel();
    return;
  }
  const auto session = Uuid::random(host_.env_.random);
  if (!session) {
    // Without secure random bytes no session id can be issued; the phone may try again.
    host_.send({{"type", "error"}, {"message", kInvalidCommand}}, *peer);
    return;
  }
  // The session begins first, so the ready fields are built from a peer that already has it.
  host_.beginSession(*peer, device.id, session->toString());
  host_.send(readyMessage(host_.readyFields(*peer)), *peer);
}

}  // namespace tovrane
