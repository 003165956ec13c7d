#include "host/commands/legacy_pair_command.h"

#include <string>
#include <string_view>

#include "base/uuid.h"
#include "host/protocol/command_fields.h"
#include "host/notices/notice_catalogue.h"
#include "host/peer.h"
#include "host/ready_message.h"
#include "host/remote_host.h"
#include "trust/device_registry.h"

namespace tovrane {

namespace {

// {"type":"error","message":…} with the notice's text; the send path adds its code.
nlohmann::json noticeError(std::string_view code) {
  return {{"type", "error"}, {"message", NoticeCatalogue::shared().find(code)->defaultText}};
}

}  // namespace

void LegacyPairCommand::handle(RemoteHost& host, const InboundMessage& message,
                               const std::shared_ptr<Peer>& peer) {
  // A phone without a usable id is told to start over, like one with an old code.
  const std::string clientID = stringField(message, "clientID", "");
  if (host.pairCode_.isExpired() || !Uuid::parse(clientID)) {
    return host.send(noticeError(notice_code::kPairExpired), *peer);
  }
  const std::string code = stringField(message, "code", "");
  const auto now = host.env_.clock.continuous();
  if (host.pairingFailures_.isBlocked(now)) {
    return host.send(noticeError(notice_code::kPairRateLimit), *peer);
  }
  if (peer->failedPairAttempts >= kMaxAttemptsPerConnection) {
    // Closed only once the phone has the reply, so that it can tell the user why.
    return host.send(noticeError(notice_code::kPairAttemptLimit), *peer, /*closeAfterSend=*/true);
  }
  if (!host.pairCode_.matches(code)) {
    peer->failedPairAttempts += 1;
    host.pairingFailures_.record(now);
    return host.send(noticeError(notice_code::kPairInvalid), *peer);
  }
  const auto token = host.pairPeer(*peer, clientID, stringField(message, "clientName"));
  if (!token) return host.send(noticeError(notice_code::kPairStorage), *peer);

  host.send(pairedMessage(host.readyFields(*peer), *token), *peer);
  host.postMain([devices = host.registry_->devices()](RemoteHost& h) mutable {
    h.setAuthorizedDevices(std::move(devices));
  });
  // A code pairs one phone: it expires now, and the panel gets the next one.
  host.pairCode_.retire();
  host.postMain([](RemoteHost& h) { h.rotatePairCode(); });
}

}  // namespace tovrane
