#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include "control/app_icon_cache.h"
#include "control/window_geometry.h"
#include "host/protocol/inbound_message.h"

namespace tovrane {

struct DockPushPlan;
class Peer;
class PointerCommands;
class RemoteHost;

// The phone's window commands, on the main queue: the window list, bringing a window forward
// (which moves the capture to its display), arranging the active window, and revealing a hidden
// dock. Owned by the router for the host's life: the icon cache lasts as long.
class WindowCommands {
 public:
  static constexpr std::string_view kSwitchRefused =
      "Window switch refused: Accessibility permission missing";
  static constexpr std::chrono::seconds kSwitchRefusedWindow{10};
  // How long a dock reveal waits between its steps.
  static constexpr std::chrono::milliseconds kGlideInterval{14};
  static constexpr std::chrono::milliseconds kPushInterval{90};

  explicit WindowCommands(RemoteHost& host);
  WindowCommands(const WindowCommands&) = delete;
  WindowCommands& operator=(const WindowCommands&) = delete;

  // "windowList", after the router's peer re-check.
  void list(const Peer& peer);
  // "windowFocus", after the router's peer re-check; has its own permission gate.
  void focus(const InboundMessage& message, const std::shared_ptr<Peer>& peer);
  // "windowLayout", after the input family's gate.
  void layout(const InboundMessage& message, const Peer& peer);
  // "showDock", after the input family's gate; no reply.
  void showDock(PointerCommands& pointer);

 private:
  std::vector<PlacedDisplay> displays();
  // Main queue: one step of a dock reveal, then the next one later.
  void pushDockStep(std::shared_ptr<const DockPushPlan> plan, std::size_t index);

  RemoteHost& host_;
  AppIconCache icons_;
};

}  // namespace tovrane
