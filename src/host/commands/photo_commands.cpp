/*
 * Carries one photo from a phone to the application in front, passing a shared Insert from queue
 * to queue. The host queue admits it, the main queue notes the front application, the photo queue
 * decodes, the main queue pastes, and the host queue replies. Only one step works on the Insert at
 * a time, and each hands it on as its last act. The in-flight flag set at admission is cleared
 * only after the reply, so a phone has at most one photo under way.
 */
#include "host/commands/photo_commands.h"

#include <utility>
#include <vector>

#include "base/task_queue.h"
#include "control/photo_decoding.h"
#include "control/photo_paste.h"
#include "host/notices/notice_catalogue.h"
#include "host/notices/remote_notice.h"
#include "host/peer.h"
#include "host/protocol/command_fields.h"
#include "host/remote_host.h"
#include "l10n/app_language.h"
#include "trust/device_registry.h"

namespace tovrane {

// One photo on its way, handed from queue to queue.
struct PhotoCommands::Insert {
  std::shared_ptr<Peer> peer;
  // Kept whole, because the picture in "data" is not read until the photo queue decodes it.
  InboundMessage message;
  std::string requestID;
  // Looked up in the registry again before the paste, so a token that no longer names this phone's
  // device stops the photo.
  std::string token;
  // The phone's session when the photo was admitted.
  std::string sessionID;
  // The application in front when the main queue first saw the photo.
  std::optional<AppIdentity> frontmost;
  // The PNG for the clipboard; none when the photo could not be read.
  std::optional<std::vector<std::uint8_t>> png;
};

namespace {

nlohmann::json photoResult(const std::string& requestID, bool success, std::string_view text) {
  return {
      {"type", "imageResult"}, {"requestID", requestID}, {"success", success}, {"message", text}};
}

std::string_view photoNoticeCode(RemoteImageError error) {
  // There is no default label, so the compiler can warn when a new error has no case. The return
  // after the switch covers values outside the enumeration.
  switch (error) {
    case RemoteImageError::invalid:
      return notice_code::kPhotoInvalid;
    case RemoteImageError::disconnected:
      return notice_code::kPhotoDisconnected;
    case RemoteImageError::permission:
      return notice_code::kPhotoPermission;
    case RemoteImageError::focusChanged:
      return notice_code::kPhotoFocusChanged;
    case RemoteImageError::secure:
      return notice_code::kPhotoSecure;
  }
  return notice_code::kPhotoInvalid;
}

}  // namespace

void PhotoCommands::handle(RemoteHost& host, const InboundMessage& message,
                           const std::shared_ptr<Peer>& peer) {
  const std::string requestID = stringField(message, "requestID", "");
  const auto now = host.env_.clock.continuous();
  // A refused photo does not touch lastImage, so repeated attempts do not lengthen the wait.
  if (peer->imageInFlight || !hasElapsed(peer->lastImage, now, kSpacing)) {
    host.send(photoResult(requestID, false, kBusy), *peer);
    return;
  }
  // Both fields are set before the work is posted, so a second photo that arrives meanwhile
  // already finds them.
  peer->imageInFlight = true;
  peer->lastImage = now;
  auto insert = std::make_shared<Insert>(Insert{.peer = peer,
                                                .message = message,
                                                .requestID = requestID,
                                                .token = stringField(message, "token", ""),
                                                .sessionID = peer->sessionID,
                                                .frontmost = std::nullopt,
                                                .png = std::nullopt});
  host.postMain([insert = std::move(insert)](RemoteHost& h) { begin(h, insert); });
}

// True only if the session is active, its id is the one noted at admission, and the token still
// belongs to the peer's own device. It reads the peer and the registry, so the paste's check calls
// it on the host queue.
bool PhotoCommands::isRequestSessionCurrent(const RemoteHost& host, const Peer& peer,
                                            const std::string& sessionID,
                                            const std::string& token) {
  if (!host.isSessionActive(peer) || peer.sessionID != sessionID || !peer.deviceID) return false;
  const DeviceRegistry* registry = host.registry();
  if (registry == nullptr) return false;
  const auto device = registry->deviceForToken(token);
  return device && device->id == *peer.deviceID;
}

namespace {

// Built afresh for the front-application lookup and again for the paste, so what must last between
// the two travels in the Insert.
PhotoPaste pasteOn(const RemoteHostEnvironment& env) {
  return PhotoPaste({.access = env.desktopAccess,
                     .windows = env.windowServer,
                     .focus = env.focusProbe,
                     .clipboard = env.clipboard,
                     .input = env.inputInjector,
                     .mainQueue = env.mainQueue});
}

}  // namespace

void PhotoCommands::begin(RemoteHost& host, InsertPointer insert) {
  // Noted before the decoding, so the paste is given the application in front at this point and
  // not the one in front when decoding ends.
  insert->frontmost = pasteOn(host.env_).frontmostApp();
  host.env_.photoQueue.post([&mainQueue = host.env_.mainQueue, weak = host.weak_from_this(),
                             insert = std::move(insert)] { decode(mainQueue, weak, insert); });
}

void PhotoCommands::decode(TaskQueue& mainQueue, std::weak_ptr<RemoteHost> weak,
                           InsertPointer insert) {
  const auto* data = insert->message.find("data");
  const auto* format = insert->message.find("format");
  // The types are checked first because get_ref throws on a mismatch. A missing or wrong field
  // leaves the PNG empty, and the request still goes on, so the phone gets an answer.
  if (data != nullptr && data->is_string() && format != nullptr && format->is_string()) {
    insert->png = decodePhotoToPNG(data->get_ref<const std::string&>(),
                                   format->get_ref<const std::string&>());
  }
  // The host is taken again on the main queue only, never here.
  mainQueue.post([weak = std::move(weak), insert = std::move(insert)] {
    if (const auto host = weak.lock()) insertPhoto(*host, insert);
  });
}

void PhotoCommands::insertPhoto(RemoteHost& host, InsertPointer insert) {
  auto png = std::move(insert->png);
  // A moved-from optional still counts as holding a value; the reset makes it truly empty.
  insert->png.reset();
  // The check waits for the host queue, so it must not be called from that queue. The strong
  // reference keeps the host alive during the wait, and a host that is gone counts as not current.
  auto stillCurrent = [&hostQueue = host.env_.hostQueue, weak = host.weak_from_this(), insert] {
    const auto held = weak.lock();
    if (!held) return false;
    bool current = false;
    hostQueue.runSync([&] {
      current = isRequestSessionCurrent(*held, *insert->peer, insert->sessionID, insert->token);
    });
    return current;
  };
  pasteOn(host.env_).paste(
      std::move(png), insert->frontmost, std::move(stillCurrent),
      [weak = host.weak_from_this(), insert](std::optional<RemoteImageError> failure) {
        if (const auto held = weak.lock())
          finish(*held, insert, outcomeMessage(*held, *insert, failure));
      });
}

nlohmann::json PhotoCommands::outcomeMessage(const RemoteHost& host, const Insert& insert,
                                             std::optional<RemoteImageError> failure) {
  // No failure means the photo was pasted, and the message text stays empty.
  if (!failure) return photoResult(insert.requestID, true, "");
  // The notice step adds the code of this fixed text.
  if (*failure == RemoteImageError::disconnected) {
    return photoResult(insert.requestID, false, kDisconnected);
  }
  const auto notice = RemoteNotice::make(photoNoticeCode(*failure));
  // The text follows the app's language setting, while the attached notice carries the code.
  const std::string text = notice->text(resolvedAppLanguage(host.env_.settings));
  return RemoteNotice::attach(photoResult(insert.requestID, false, text), *notice);
}

void PhotoCommands::finish(RemoteHost& host, InsertPointer insert, nlohmann::json reply) {
  // The paste reports its outcome outside the host queue's steps, so the reply and the flag are
  // posted there, where admission tests the flag.
  host.postHost([insert = std::move(insert), reply = std::move(reply)](RemoteHost& h) {
    h.send(reply, *insert->peer);
    // A path that skipped this would leave the phone's later photos answered as busy for as long
    // as the peer exists.
    insert->peer->imageInFlight = false;
  });
}

}  // namespace tovrane
