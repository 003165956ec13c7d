#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "host/protocol/inbound_message.h"

namespace tovrane {

class Peer;
class PointerCommands;
class RemoteHost;
class TextTypist;
class WindowCommands;

// The input command family on the main queue: pointer presses, clicks, absolute moves and
// scrolling, typing, keys, combinations, system shortcuts, window layout, the Dock reveal, the
// phone's notification preferences, sleep, rest, brightness, and the app list and launch by
// identifier. Every command first passes the family's gate: without permission to inject input,
// each command except "sleep" is refused with the error, then
// "hostPermissions", and an event-log line (at most one per 10 s).
class InputCommands {
 public:
  static constexpr std::string_view kAccessibilityMissing =
      "Engedélyezd a Kisegítő lehetőségeket a Macen";
  static constexpr std::string_view kInputRefused =
      "Input refused: Accessibility permission missing";
  static constexpr std::chrono::seconds kInputRefusedWindow{10};

  // Whether the type belongs to the family.
  static bool handles(std::string_view type);
  // Main queue, after the router's peer re-check; `deviceID` is the phone's paired device.
  static void handle(RemoteHost& host, PointerCommands& pointer, TextTypist& typist,
                     WindowCommands& windows, const InboundMessage& message,
                     const std::shared_ptr<Peer>& peer, const std::string& deviceID);

 private:
  static void notifyPrefs(RemoteHost& host, const InboundMessage& message,
                          const std::shared_ptr<Peer>& peer);
};

}  // namespace tovrane
