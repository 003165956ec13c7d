#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include "host/protocol/inbound_message.h"

namespace tovrane {

struct MediaAction;
struct MediaControlResult;
class Peer;
class RemoteHost;

// "media": play/pause, next or previous through the active media player, or, with no player
// running (or none that answers) or when the phone asks for the system keys, the keyboard's media
// key. One reply, which echoes the request's widget id. Main queue, after the router's peer
// re-check; the players are asked without waiting for them, and the reply follows their answer.
class MediaCommand {
 public:
  static constexpr std::string_view kDefaultPlayerName = "Médialejátszó";
  static constexpr std::string_view kDefaultPlayerArgument = "Music";
  static constexpr std::string_view kDefaultFailure = "Nem sikerült vezérelni a médialejátszót.";
  static constexpr std::string_view kKeySent = "Media key sent (no Music/Spotify running)";
  static constexpr std::chrono::seconds kKeySentWindow{2};
  static constexpr std::string_view kKeyRefused =
      "Media key refused: Accessibility permission missing";
  static constexpr std::chrono::seconds kKeyRefusedWindow{10};

  static void handle(RemoteHost& host, const InboundMessage& message,
                     const std::shared_ptr<Peer>& peer);

 private:
  // The reply once the players answered: theirs, or the media key's when no player took it.
  static void reply(RemoteHost& host, const MediaAction& action, const InboundMessage& message,
                    const Peer& peer, const MediaControlResult& result);
};

}  // namespace tovrane
