#pragma once

#include <memory>
#include <string_view>

#include "host/protocol/inbound_message.h"

namespace tovrane {

class Peer;
class RemoteHost;

// "appList", "launch" and "launchApp". Main queue, after the router's peer re-check ("appList"
// and "launchApp" also after the input family's gate).
//
// "launch" knows five words, each the user's default application for a kind of content:
//   safari  the web browser (https links)      finder  the file manager (folders)
//   music   the audio player (MP3 files)       notes   the text editor (plain text)
//   chrome  Chromium, else Google Chrome
class AppCommands {
 public:
  static constexpr std::string_view kMissing = "Ez az alkalmazás nincs telepítve a Macen.";

  static void list(RemoteHost& host, const Peer& peer);
  static void launch(RemoteHost& host, const InboundMessage& message, const Peer& peer);
  // Answers only when the app is not there; a launch that fails is not reported.
  static void launchApp(RemoteHost& host, const InboundMessage& message, const Peer& peer);
};

}  // namespace tovrane
