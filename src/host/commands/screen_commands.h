#pragma once

#include <memory>

#include "host/protocol/inbound_message.h"

namespace tovrane {

class Peer;
class PointerCommands;
class RemoteHost;

// The screen-stream commands of a phone, on the host queue: they set the phone's watching mode
// and drive the host's one screen streamer. Commands that need a watcher in a certain mode are
// ignored otherwise, without a reply.
class ScreenCommands {
 public:
  static constexpr int kDefaultFps = 60;
  static constexpr int kMinFps = 10;
  static constexpr int kMaxFps = 240;

  static void start(RemoteHost& host, const InboundMessage& message,
                    const std::shared_ptr<Peer>& peer);
  static void stop(RemoteHost& host, PointerCommands& pointer, const std::shared_ptr<Peer>& peer);
  static void acknowledge(RemoteHost& host, const InboundMessage& message, Peer& peer);
  static void detail(RemoteHost& host, const InboundMessage& message, Peer& peer);
  static void audio(RemoteHost& host, const InboundMessage& message, Peer& peer);
  static void keyFrame(RemoteHost& host, const Peer& peer);
  static void selectDisplay(RemoteHost& host, const InboundMessage& message,
                            const std::shared_ptr<Peer>& peer);
};

}  // namespace tovrane
