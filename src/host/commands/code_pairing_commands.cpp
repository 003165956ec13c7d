/*
 * Pairs a phone through a code that one side shows and the user carries to the other. Progress is
 * kept on the peer: pairingRequest is set while a request is open, and codePairing once its
 * challenge is out. request fills the first, an approving applyDecision fills the second, and
 * proof takes both. The host adds the time of the last accepted request and the record of failed
 * proofs, which together limit how often pairing can be tried. Changes to the prompt are posted to
 * the main queue, while the pairing state stays on the host queue.
 */
#include "host/commands/code_pairing_commands.h"

#include <utility>

#include "host/code_pairing_prompt.h"
#include "host/peer.h"
#include "host/ready_message.h"
#include "host/remote_host.h"
#include "trust/code_pairing.h"
#include "trust/code_pairing_request.h"
#include "trust/code_pairing_server.h"
#include "trust/device_registry.h"
#include "trust/pair_code.h"

namespace tovrane {

namespace {

using PeerPointer = std::shared_ptr<Peer>;

nlohmann::json reply(std::string_view type) { return {{CodePairing::kTypeKey, type}}; }

// The member as text, or nothing.
std::optional<std::string> textMember(const nlohmann::json& object, std::string_view key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// Looks at all connections, not just the asking one, because the host has a single prompt: a
// second open request would replace the first before the user answered it.
bool anyRequestPending(const RemoteHost& host) {
  for (const auto& [connection, peer] : host.peers()) {
    if (peer->pairingRequest) return true;
  }
  return false;
}

// Returns null when the asking connection has gone, which applyDecision takes as nothing left to
// decide.
PeerPointer holderOf(const RemoteHost& host, const std::string& requestID) {
  for (const auto& [connection, peer] : host.peers()) {
    if (peer->pairingRequestID() == requestID) return peer;
  }
  return nullptr;
}

}  // namespace

void CodePairingCommands::dismissPrompt(RemoteHost& host) {
  host.postMain([](RemoteHost& h) { h.setPairingPrompt(std::nullopt); });
}

void CodePairingCommands::request(RemoteHost& host, const InboundMessage& message,
                                  const PeerPointer& peer) {
  const auto now = host.env_.clock.continuous();
  // Failures that aged out are forgotten on every request, whether it is taken or not.
  const bool blocked = host.pairingFailures_.isBlocked(now);
  // The first request has no predecessor and passes. After one accepted at 100 s, a request at 104
  // s is refused and one at 105 s passes. Refused requests do not move the time, so they do not
  // lengthen the wait.
  const bool spaced =
      !host.lastPairingRequest_ || now - *host.lastPairingRequest_ >= kRequestSpacing;
  std::optional<CodePairingRequest> request;
  // The message is parsed only after the state checks pass. One that does not parse leaves the
  // optional empty and gets the same reply as one that came too early.
  if (!peer->deviceID && !peer->pairingRequest && !anyRequestPending(host) && !blocked && spaced) {
    request = CodePairingRequest::parse(message.json());
  }
  // A refused request is not a failed attempt: it is not counted.
  if (!request) return host.send(reply(CodePairing::kFailedType), *peer);

  host.lastPairingRequest_ = now;
  // The whole message is kept, because applyDecision and proof later read the client ID, the
  // public key and the name from it.
  peer->pairingRequest = message.json();
  // The phone hears nothing until the user decided.
  host.postMain([prompt = CodePairingPrompt{.id = request->requestID,
                                            .phoneName = request->clientName,
                                            .codeShownOnPhone = request->codeOnPhone,
                                            .deviceKind = request->deviceKind}](RemoteHost& h) {
    h.setPairingPrompt(prompt);
  });
}

void CodePairingCommands::applyDecision(RemoteHost& host, const std::string& requestID,
                                        bool approved, const std::optional<std::string>& code) {
  const PeerPointer peer = holderOf(host, requestID);
  // The connection may have closed or been paired another way while the prompt was open.
  if (!peer || peer->deviceID) return;
  if (!approved) {
    // Clearing the request lets another phone ask again. Clearing the challenge too means that a
    // proof sent after a late refusal finds nothing to answer.
    peer->pairingRequest.reset();
    peer->codePairing.reset();
    host.send(reply(CodePairing::kDeclinedType), *peer);
    dismissPrompt(host);
    return;
  }
  // A repeated approval must not replace the challenge the phone already answers.
  if (peer->codePairing) return;

  const nlohmann::json& pending = *peer->pairingRequest;
  const auto codeOnPhone = pending.find(CodePairing::kCodeOnPhoneKey);
  // Compared with the JSON value true, so a 1 or the text "true" does not count, and the code is
  // then generated here.
  const bool phoneShowsCode = codeOnPhone != pending.end() && *codeOnPhone == true;
  const std::string pairingCode =
      phoneShowsCode ? code.value_or("") : PairCode::generate(host.env_.random).value_or("");
  // A mistyped code (or no random bytes) leaves the request waiting for another decision.
  if (!PairCode::isWellFormed(pairingCode)) return;
  const auto clientID = textMember(pending, CodePairing::kClientIDKey);
  if (!host.identity_ || !clientID) return;

  const auto publicKey = pending.find(CodePairing::kPublicKeyKey);
  try {
    // If the constructor throws, the assignment does not happen and codePairing stays empty.
    peer->codePairing = std::make_unique<CodePairingServer>(
        requestID, *clientID, host.identity_->fingerprint(), pairingCode,
        publicKey == pending.end() ? nlohmann::json() : *publicKey, host.env_.random);
  } catch (const std::exception&) {
    // An unusable public key: this connection ends. The reply goes out before it closes.
    host.send(reply(CodePairing::kFailedType), *peer, /*closeAfterSend=*/true);
    host.removePeer(peer);
    return;
  }
  host.send(peer->codePairing->challenge(), *peer);
  std::optional<std::string> shownCode;
  // Only a code generated here goes to the prompt. One the user read off the phone is not shown
  // back.
  if (!phoneShowsCode) shownCode = pairingCode;
  host.postMain(
      [requestID, shownCode](RemoteHost& h) { markPromptApproved(h, requestID, shownCode); });
}

void CodePairingCommands::proof(RemoteHost& host, const InboundMessage& message,
                                const PeerPointer& peer) {
  // The limit is exclusive and runs from the connection's creation, not from the approval: for a
  // peer created at 1000 s, a proof at 1119 s is in time and one at 1120 s is late.
  const bool inTime = host.env_.clock.continuous() - peer->created < kProofDeadline;
  // Without a challenge to answer nothing changes; a late proof leaves the challenge in place.
  if (peer->deviceID || !peer->codePairing || !peer->pairingRequest || !inTime) {
    return host.send(reply(CodePairing::kFailedType), *peer);
  }
  // Taken before checking: each approval allows exactly one proof.
  const std::unique_ptr<CodePairingServer> server = std::move(peer->codePairing);
  const nlohmann::json pending = std::move(*peer->pairingRequest);
  // Moving the value out leaves the optional engaged. Without this reset the peer would still
  // count as having an open request, and anyRequestPending would refuse every later one.
  peer->pairingRequest.reset();

  std::optional<std::string> serverProof;
  try {
    // An exception from a malformed proof leaves serverProof empty, so it ends in the same counted
    // failure as a wrong one.
    serverProof = server->verify(message.json());
  } catch (const std::exception&) {
  }
  const auto clientID = textMember(pending, CodePairing::kClientIDKey);
  std::optional<std::string> token;
  if (serverProof && clientID) {
    token = host.pairPeer(*peer, *clientID, textMember(pending, CodePairing::kClientNameKey));
  }
  // A bad proof, a missing client ID and a pairing that yields no token all end here. Unlike a
  // refused request, this is recorded in pairingFailures_, which request consults before it
  // accepts another.
  if (!token) {
    host.pairingFailures_.record(host.env_.clock.continuous());
    host.send(reply(CodePairing::kFailedType), *peer);
    dismissPrompt(host);
    return;
  }

  nlohmann::json paired = pairedMessage(host.readyFields(*peer), *token);
  paired[CodePairing::kRequestIDKey] = server->requestID();
  paired[CodePairing::kServerProofKey] = *serverProof;
  host.send(paired, *peer);
  // The device list is captured by value on the host queue, so the main queue does not touch the
  // registry.
  host.postMain([devices = host.registry_->devices()](RemoteHost& h) mutable {
    h.setAuthorizedDevices(std::move(devices));
    h.setPairingPrompt(std::nullopt);
  });
}

void CodePairingCommands::markPromptApproved(RemoteHost& host, const std::string& requestID,
                                             const std::optional<std::string>& code) {
  // Works on a copy and publishes it whole, so approved and code appear together.
  auto prompt = host.published().pairingPrompt;
  // The prompt may already show another request, or none.
  if (!prompt || prompt->id != requestID) return;
  prompt->approved = true;
  prompt->code = code.value_or("");
  host.setPairingPrompt(std::move(prompt));
}

}  // namespace tovrane
