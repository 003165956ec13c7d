/*
 * Carries out the phone's window requests through the window server and answers with JSON
 * messages. Listing, focusing and arranging each read the windows and displays afresh, so a
 * request is judged by the desktop as it is now and not by what the phone last saw. Focusing ends
 * on the host queue, where the capture is switched before the reply is sent. Revealing the dock
 * sends no reply: it computes a pointer path once and then walks it step by step, each step
 * posting the next one to the main queue after a delay.
 */
#include "host/commands/window_commands.h"

#include <unistd.h>

#include <algorithm>
#include <string>

#include "base/task_queue.h"
#include "control/dock_placement.h"
#include "control/remote_window.h"
#include "control/window_catalog.h"
#include "control/window_layout.h"
#include "control/window_list.h"
#include "host/commands/input_commands.h"
#include "host/commands/pointer_commands.h"
#include "host/dock_push_plan.h"
#include "host/peer.h"
#include "host/protocol/command_fields.h"
#include "host/remote_host.h"
#include "platform/window_server.h"
#include "stream/screen_streamer.h"

namespace tovrane {

namespace {

// The texts of the layout replies: the first four go out as an "error", kArranged as an
// "activity".
constexpr std::string_view kNoWindow = "Nincs rendezhető aktív ablak a Macen.";
constexpr std::string_view kUnreadableWindow = "Az aktív ablak mérete nem olvasható.";
constexpr std::string_view kNoDisplay = "A kijelző mérete nem érhető el.";
constexpr std::string_view kCannotArrange = "Ez az ablak nem méretezhető vagy mozgatható.";
constexpr std::string_view kArranged = "Ablak elrendezve";

nlohmann::json errorMessage(std::string_view text) {
  return {{"type", "error"}, {"message", text}};
}

std::int32_t ownPid() { return static_cast<std::int32_t>(getpid()); }

// The fraction is cut off, not rounded: 1079.9 becomes "1079".
std::string wholeNumber(double value) { return std::to_string(static_cast<long long>(value)); }

}  // namespace

WindowCommands::WindowCommands(RemoteHost& host) : host_(host), icons_(host.env_.windowServer) {}

std::vector<PlacedDisplay> WindowCommands::displays() {
  return placedDisplays(host_.env_.displays.activeDisplays());
}

void WindowCommands::list(const Peer& peer) {
  const auto windows = currentWindows(host_.env_.windowServer, icons_, displays(), ownPid());
  host_.send(RemoteWindow::listMessage(windows), peer);
}

void WindowCommands::focus(const InboundMessage& message, const std::shared_ptr<Peer>& peer) {
  const auto id = static_cast<std::uint32_t>(integerField(message, "id", 0));
  // A refusal sends the permission state first and the error text second; no "windowFocused"
  // follows.
  if (!host_.refreshAccessibilityIfStale()) {
    host_.eventLog().record(kSwitchRefused, kSwitchRefusedWindow);
    host_.send(host_.hostPermissionsMessage(), *peer);
    host_.send(errorMessage(InputCommands::kAccessibilityMissing), *peer);
    return;
  }
  WindowServer& server = host_.env_.windowServer;
  const auto listed = WindowCatalog::list(server.windows(), ownPid());
  const auto entry =
      std::find_if(listed.begin(), listed.end(), [&](const WindowFacts& w) { return w.id == id; });
  // Starts as a failure, so the early return below can send it unchanged.
  nlohmann::json reply = {{"type", "windowFocused"}, {"id", id}, {"ok", false}};
  // The window may have closed since the phone received its list; nothing is activated then.
  if (entry == listed.end()) {
    host_.send(reply, *peer);
    return;
  }
  // The window id names the window exactly, so there is no frame or title to match.
  const bool ok = server.activate(id);
  reply["ok"] = ok;
  host_.eventLog().record(
      ok ? "Window brought forward" : "Window switch: app activated, window not raised",
      std::chrono::nanoseconds::zero());
  // The frame is the one listed before the activation. If no display or rectangle results from it,
  // the reply goes out without a position and the capture stays where it is.
  const auto display = displayForWindow(displays(), entry->frame);
  const auto rect = display ? normalizedRect(entry->frame, display->bounds) : std::nullopt;
  if (!display || !rect) {
    host_.send(reply, *peer);
    return;
  }
  // The position is added whether or not the activation succeeded, and the capture follows in both
  // cases.
  reply["display"] = display->id;
  reply["x"] = rect->x;
  reply["y"] = rect->y;
  reply["w"] = rect->width;
  reply["h"] = rect->height;
  // The capture follows the window to its display; the pointer stays where it is.
  host_.postHost([peer, reply, displayID = display->id](RemoteHost& host) {
    if (host.env_.screenStreamer.state().capturedDisplayID != displayID) {
      host.displays().switchCapturedDisplay(displayID, false);
    }
    host.send(reply, *peer);
  });
}

void WindowCommands::layout(const InboundMessage& message, const Peer& peer) {
  const auto layout = windowLayoutNamed(stringField(message, "layout", ""));
  // An unknown layout name is dropped without a reply.
  if (!layout) return;
  WindowServer& server = host_.env_.windowServer;
  const ActiveWindow active = server.activeWindowGeometry();
  if (active.state == ActiveWindowState::none) return host_.send(errorMessage(kNoWindow), peer);
  if (active.state == ActiveWindowState::unreadable) {
    return host_.send(errorMessage(kUnreadableWindow), peer);
  }
  const ActiveWindowGeometry& window = active.geometry;
  const auto screens = displays();
  if (screens.empty()) return host_.send(errorMessage(kNoDisplay), peer);
  // The screen under the window's centre, else the first.
  const double centreX = window.frame.x + 0.5 * window.frame.width;
  const double centreY = window.frame.y + 0.5 * window.frame.height;
  // For example, a window at x 1800 that is 400 wide has its centre at 2000, so with two 1920-wide
  // displays side by side from x 0 it belongs to the second, although it begins on the first.
  const auto target = std::find_if(screens.begin(), screens.end(), [&](const PlacedDisplay& d) {
    return displayContains(d.bounds, centreX, centreY);
  });
  // front() needs the check for an empty list above.
  const DisplayBounds screen = (target == screens.end() ? screens.front() : *target).bounds;
  const LayoutTarget placement =
      layoutTarget(*layout, usableArea(screen, server.panels()), window.frame);
  // A layout that only moves the window also works for one of fixed size. place() is not called
  // when the window does not allow the change, and both kinds of failure give the same error.
  const bool allowed = window.movable && (!placement.resize || window.resizable);
  const bool placed = allowed && server.place(window.id, placement.frame, placement.resize);
  host_.send(placed ? nlohmann::json{{"type", "activity"}, {"message", kArranged}}
                    : errorMessage(kCannotArrange),
             peer);
}

void WindowCommands::showDock(PointerCommands& pointer) {
  if (const auto owner = pointer.controller().owner()) {
    pointer.releaseLease(*owner);
    host_.eventLog().record("Dock: released the pointer lease first",
                            std::chrono::nanoseconds::zero());
  }
  const auto captured = host_.env_.screenStreamer.state().capturedDisplayID;
  const auto screens = displays();
  DisplayBounds bounds;
  std::vector<DisplayBounds> others;
  // Splits the screens into the captured one, whose edge is pushed, and the others, which the edge
  // point has to avoid.
  for (const auto& display : screens) {
    if (display.id == captured) {
      bounds = display.bounds;
    } else {
      others.push_back(display.bounds);
    }
  }
  const std::string side = dockPlacement(host_.env_.windowServer.panels(), screens).position;
  const auto log = [&](const std::string& line) {
    host_.eventLog().record(line, std::chrono::nanoseconds::zero());
  };
  log("Dock: pushing at the " + side + " edge of display " + std::to_string(captured) + " (" +
      wholeNumber(bounds.width) + "x" + wholeNumber(bounds.height) + " at " +
      wholeNumber(bounds.x) + "," + wholeNumber(bounds.y) + ")");
  // Shared and constant, because the delayed steps all read this one plan after showDock has
  // returned.
  auto plan = std::make_shared<const DockPushPlan>(dockPushPlan(side, bounds, others));
  // The plan ends on repeats of the edge point, so its last point is the edge point itself.
  const PointerPoint edge = plan->points.back();
  log("Dock: edge point " + wholeNumber(edge.x) + "," + wholeNumber(edge.y) + ", " +
      std::to_string(others.size()) + " other display(s)");
  pushDockStep(std::move(plan), 0);
}

// With 31 points, steps 0 to 16 are plain moves, each followed by 14 ms, and steps 17 to 30 are
// pushes 90 ms apart. The whole reveal therefore takes at least 17 * 14 + 13 * 90 = 1408 ms.
void WindowCommands::pushDockStep(std::shared_ptr<const DockPushPlan> plan, std::size_t index) {
  if (index >= plan->points.size()) return;
  InputInjector& injector = host_.env_.inputInjector;
  const bool plain = index < static_cast<std::size_t>(plan->plainMoves);
  if (plain) {
    injector.moveTo(plan->points[index]);
  } else {
    // A relative move, since the pointer already rests on the edge: (-6, 0) for a left dock, (0,
    // 6) for a bottom one.
    injector.moveBy(DockPushPlan::kPushPixels * plan->dx, DockPushPlan::kPushPixels * plan->dy);
  }
  if (index + 1 == plan->points.size()) return;
  // The steps run on the main queue, spaced in time; the router outlives the host's tasks.
  host_.postMainAfter(
      plain ? kGlideInterval : kPushInterval,
      [this, plan = std::move(plan), index](RemoteHost&) { pushDockStep(plan, index + 1); });
}

}  // namespace tovrane
