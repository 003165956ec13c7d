/*
 * Turns the phones' pointer messages into injected mouse input and tells each phone where the
 * pointer went. An absolute command reads the captured display's bounds once, maps its fractions
 * to a point, acts through the controller or the injector, and hands the same bounds to
 * deliverCursor. Relative moves take a longer way: they wait in the coalescer and come back on the
 * main queue through flushRelativeMove. The controller decides which phone may press or move,
 * while clicks and scrolling go straight to the injector. Replies hop to the host queue, where the
 * phone is looked up again by its input ID.
 */
#include "host/commands/pointer_commands.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "base/task_queue.h"
#include "control/cursor_message.h"
#include "host/commands/input_commands.h"
#include "host/peer.h"
#include "host/protocol/command_fields.h"
#include "host/remote_host.h"
#include "stream/screen_streamer.h"

namespace tovrane {

namespace {

constexpr std::string_view kClickRefused = "Click ignored: another phone is dragging";
constexpr std::chrono::seconds kClickRefusedWindow{10};
// Clicks carry a click state of 1 to 3 (single, double, triple).
constexpr std::int64_t kMaxClickState = 3;

// A fraction of the display when it is a finite number within 0...1.
std::optional<double> displayFraction(const InboundMessage& message, std::string_view key) {
  // Both ends are included: 0 and 1 pass, while 1.01 or a missing field gives nullopt, on which
  // the callers drop the whole command rather than move to an edge.
  const auto value = numberField(message, key);
  if (!value || *value < 0 || *value > 1) return std::nullopt;
  return value;
}

// A wheel delta in whole pixels: truncated toward zero, kept within 32 bits.
std::int32_t wheelPixels(double delta) {
  // The limit is exact as a double, so a finite delta cannot overflow the cast: -3.7 becomes -3
  // and 5e9 becomes 2147483647.
  constexpr double kLimit = 2'147'483'647.0;
  return static_cast<std::int32_t>(std::clamp(std::trunc(delta), -kLimit, kLimit));
}

// Every name but "right" means left, so clickAt also treats an unknown name as a left click when
// it decides whether to call the screen-click handler.
MouseButton buttonNamed(const std::string& name) {
  return name == "right" ? MouseButton::right : MouseButton::left;
}

}  // namespace

// The host's env_ must be ready before this runs, since the injector, clock and main queue are
// taken from it. The coalescer's callback holds `this`, so the object must stay in place while a
// flush can still run.
PointerCommands::PointerCommands(RemoteHost& host)
    : host_(host),
      injector_(host.env_.inputInjector),
      controller_(host.env_.inputInjector, host.env_.clock, host.env_.mainQueue),
      movement_(host.env_.mainQueue,
                [this](const Uuid& phone, PendingMove move) { flushRelativeMove(phone, move); }) {}

// ---------------------------------------------------------------------------------------------
// Relative movement

void PointerCommands::queueRelativeMove(const InboundMessage& message, const Peer& peer) {
  // A missing sequence counts as 0, which cannot lower the number reported to the phone, because
  // deliverCursor keeps the larger one.
  movement_.queueRelativeMove(peer.inputID, integerField(message, "cursorSequence", 0),
                              numberField(message, "dx", 0), numberField(message, "dy", 0));
}

void PointerCommands::forgetMovement(const Uuid& phone) { movement_.forget(phone); }

void PointerCommands::flushRelativeMove(const Uuid& phone, PendingMove move) {
  // No wait for the host queue here: a phone's pending movement is forgotten there when it
  // leaves, and the reply below goes only to a phone that is still current.
  const bool allowed = host_.refreshAccessibilityIfStale();
  // Another phone active within 3 s keeps the pointer; this movement is dropped unanswered.
  if (!controller_.admitRelativeMove(phone)) return;
  // Judged after the lease, so a phone whose movement gives way to another phone hears nothing
  // about the permission either.
  if (!allowed) {
    host_.postHost([phone](RemoteHost& host) {
      if (const PeerPointer peer = host.currentPeerWithInputID(phone)) {
        host.send({{"type", "error"}, {"message", InputCommands::kAccessibilityMissing}}, *peer);
      }
    });
    return;
  }
  // A zero movement injects nothing and gets no "cursor" reply.
  if (move.dx == 0 && move.dy == 0) return;
  // Injected first; the bounds for the reply come from the snapshot afterwards.
  const auto position = controller_.moveBy(phone, move.dx, move.dy);
  deliverCursor(phone, move.cursorSequence, position, capturedDisplayBounds());
}

// ---------------------------------------------------------------------------------------------
// Presses, clicks and absolute moves

void PointerCommands::dragBegin(const InboundMessage& message, const PeerPointer& peer) {
  if (!controller_.canControl(peer->inputID)) return;
  const DisplayBounds bounds = capturedDisplayBounds();
  // A missing coordinate counts as 0, the display's minimum edge, whereas clickAt and moveAt drop
  // such a message.
  const PointerPoint point =
      pointOn(bounds, numberField(message, "x", 0), numberField(message, "y", 0));
  // The controller can still refuse the press here, and then no "cursor" reply goes out.
  if (!controller_.beginDrag(peer->inputID, point)) return;
  deliverCursor(peer->inputID, integerField(message, "cursorSequence", 0), point, bounds);
}

void PointerCommands::click(const InboundMessage& message, const PeerPointer& peer) {
  if (!controller_.canControl(peer->inputID)) {
    host_.eventLog().record(kClickRefused, kClickRefusedWindow);
    return;
  }
  // No point is passed, so the click lands where the pointer already is; as nothing moved, no
  // "cursor" reply follows.
  postClick(buttonNamed(stringField(message, "button", "left")), std::nullopt,
            integerField(message, "clickCount", 1));
  const auto* screen = message.find("screen");
  // The type is tested first because get<bool> throws on other JSON types; a 1 or "true" therefore
  // counts as not on the screen view.
  const bool onScreenView = screen != nullptr && screen->is_boolean() && screen->get<bool>();
  // The handler may be unset, and calling an empty std::function throws. Unlike in clickAt, a
  // right click reaches it too.
  if (onScreenView && onScreenClick_) onScreenClick_(peer, stringField(message, "focusRequestID"));
}

void PointerCommands::clickAt(const InboundMessage& message, const PeerPointer& peer) {
  if (!controller_.canControl(peer->inputID)) return;
  const auto x = displayFraction(message, "x");
  const auto y = displayFraction(message, "y");
  if (!x || !y) return;
  const DisplayBounds bounds = capturedDisplayBounds();
  const PointerPoint point = pointOn(bounds, *x, *y);
  const MouseButton button = buttonNamed(stringField(message, "button", "left"));
  postClick(button, point, integerField(message, "clickCount", 1));
  deliverCursor(peer->inputID, integerField(message, "cursorSequence", 0), point, bounds);
  if (button == MouseButton::left && onScreenClick_) {
    onScreenClick_(peer, stringField(message, "focusRequestID"));
  }
}

void PointerCommands::moveAt(const InboundMessage& message, const PeerPointer& peer) {
  const auto x = displayFraction(message, "x");
  const auto y = displayFraction(message, "y");
  if (!x || !y) return;
  const DisplayBounds bounds = capturedDisplayBounds();
  const PointerPoint point = pointOn(bounds, *x, *y);
  // No lease check first: the controller refuses the move while another phone holds a press.
  if (!controller_.move(peer->inputID, point)) return;
  deliverCursor(peer->inputID, integerField(message, "cursorSequence", 0), point, bounds);
}

void PointerCommands::dragHere(const Peer& peer) {
  if (!controller_.canControl(peer.inputID)) return;
  // With no known pointer location nothing is pressed. The press happens in place, so there is no
  // position to report.
  if (const auto location = injector_.pointerLocation()) {
    controller_.beginDrag(peer.inputID, *location);
  }
}

void PointerCommands::scroll(const InboundMessage& message, const Peer& peer) {
  // Wheel convention: the phone's deltas with their signs inverted, whatever the user's
  // natural-scrolling preference (the phone applies that itself).
  injector_.scrollWheel(peer.inputID, wheelPixels(-numberField(message, "dy", 0)),
                        wheelPixels(-numberField(message, "dx", 0)));
}

void PointerCommands::releaseLease(const Uuid& phone) { controller_.release(phone); }

void PointerCommands::forgetPhone(const Uuid& phone) {
  // Goes further than releaseLease, which leaves the injector's state for the phone alone because
  // its session goes on.
  controller_.release(phone);
  injector_.forgetPhone(phone);
}

void PointerCommands::postClick(MouseButton button, std::optional<PointerPoint> point,
                                std::int64_t clickState) {
  // The click call takes no position, so the pointer has to be moved first.
  if (point) injector_.moveTo(*point);
  // Clamped while still 64 bits wide: 0 becomes 1 and 7 becomes 3, and a huge count cannot wrap
  // when narrowed to int.
  injector_.click(button,
                  static_cast<int>(std::clamp<std::int64_t>(clickState, 1, kMaxClickState)));
}

// ---------------------------------------------------------------------------------------------
// Display and replies

DisplayBounds PointerCommands::capturedDisplayBounds() {
  return host_.displaySnapshot_.boundsOf(host_.env_.screenStreamer.state().capturedDisplayID);
}

PointerPoint PointerCommands::pointOn(const DisplayBounds& bounds, double x, double y) {
  // With minX 1920 and width 2560, x = 0.5 gives 3200. Zero bounds send every fraction to the
  // point 0, 0.
  return {bounds.minX() + x * bounds.width, bounds.minY() + y * bounds.height};
}

void PointerCommands::deliverCursor(const Uuid& phone, std::int64_t cursorSequence,
                                    std::optional<PointerPoint> position,
                                    const DisplayBounds& bounds) {
  nlohmann::json payload = cursorPayload(position, bounds);
  host_.postHost([phone, cursorSequence, payload = std::move(payload)](RemoteHost& host) mutable {
    const PeerPointer peer = host.currentPeerWithInputID(phone);
    if (!peer) return;  // gone meanwhile
    // The number never goes back: after 7 was applied, a command carrying 5 is answered with 7.
    // The peer's field is touched here, inside the host-queue task, not on the main queue.
    peer->lastAppliedCursorSequence = std::max(peer->lastAppliedCursorSequence, cursorSequence);
    host.send(cursorMessage(peer->lastAppliedCursorSequence, std::move(payload)), *peer);
  });
}

}  // namespace tovrane
