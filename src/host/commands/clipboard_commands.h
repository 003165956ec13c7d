#pragma once

#include <cstddef>
#include <memory>

#include "host/protocol/inbound_message.h"

namespace tovrane {

class Peer;
class RemoteHost;

// "clipboardGet", "clipboardSet" and "clipboardImageGet": the desktop's clipboard text and
// picture. Main queue, after the router's peer re-check.
class ClipboardCommands {
 public:
  // Both ways, text is cut to this many characters (grapheme clusters).
  static constexpr std::size_t kMaxCharacters = 20'000;

  static void get(RemoteHost& host, const std::shared_ptr<Peer>& peer);
  static void set(RemoteHost& host, const InboundMessage& message, const Peer& peer);
  // The picture is encoded off the main queue and the reply sent from the host queue.
  static void imageGet(RemoteHost& host, const std::shared_ptr<Peer>& peer);
};

}  // namespace tovrane
