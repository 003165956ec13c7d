#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/uuid.h"
#include "control/relative_move_coalescer.h"
#include "control/remote_pointer_controller.h"
#include "host/protocol/inbound_message.h"
#include "platform/display_source.h"
#include "platform/input_injector.h"

namespace tovrane {

class Peer;
class RemoteHost;

// The phones' pointer commands: relative moves coalesced per phone, presses, clicks, absolute
// moves and scrolling, all through the one pointer lease. Positions from the phone are fractions
// of the captured display; "cursor" replies tell the phone where the pointer went and carry its
// own last applied cursor sequence. Owned by the host; the commands run on the main queue after
// the input family's gate, except queueRelativeMove and forgetMovement.
class PointerCommands {
 public:
  using PeerPointer = std::shared_ptr<Peer>;

  explicit PointerCommands(RemoteHost& host);
  PointerCommands(const PointerCommands&) = delete;
  PointerCommands& operator=(const PointerCommands&) = delete;

  // Host queue: "move". The phone's delta joins its pending movement, applied by one flush.
  void queueRelativeMove(const InboundMessage& message, const Peer& peer);
  // Host queue: drops a departed phone's pending movement.
  void forgetMovement(const Uuid& phone);

  // Main queue, after the gate.
  void dragBegin(const InboundMessage& message, const PeerPointer& peer);
  void click(const InboundMessage& message, const PeerPointer& peer);
  void clickAt(const InboundMessage& message, const PeerPointer& peer);
  void moveAt(const InboundMessage& message, const PeerPointer& peer);
  void dragHere(const Peer& peer);
  void scroll(const InboundMessage& message, const Peer& peer);

  // Called after a left "clickAt" and after a "click" on the screen view, with the request's
  // "focusRequestID", for the focus report that follows such a click.
  using ScreenClickHandler =
      std::function<void(const PeerPointer&, std::optional<std::string> focusRequestID)>;
  void setOnScreenClick(ScreenClickHandler onScreenClick) {
    onScreenClick_ = std::move(onScreenClick);
  }

  // Main queue: ends the phone's press ("dragEnd", "screenStop").
  void releaseLease(const Uuid& phone);
  // Main queue: a phone's session ended; its press and its scroll remainder go.
  void forgetPhone(const Uuid& phone);

  const RemotePointerController& controller() const { return controller_; }

 private:
  // The flush of one phone's coalesced movement, on the main queue.
  void flushRelativeMove(const Uuid& phone, PendingMove move);
  // Bounds of the display the screen streamer captures, from the display snapshot; zero when it
  // is not among the displays.
  DisplayBounds capturedDisplayBounds();
  // The screen point of a fraction of the display with these bounds.
  static PointerPoint pointOn(const DisplayBounds& bounds, double x, double y);
  // Queues the "cursor" reply on the host queue, for the phone while it is still current;
  // bounds are the captured display's, read once per command.
  void deliverCursor(const Uuid& phone, std::int64_t cursorSequence,
                     std::optional<PointerPoint> position, const DisplayBounds& bounds);
  // Posts one press-and-release of the button with the click state, at the point when given,
  // else where the pointer is. The lease is not involved.
  void postClick(MouseButton button, std::optional<PointerPoint> point, std::int64_t clickState);

  RemoteHost& host_;
  InputInjector& injector_;
  RemotePointerController controller_;
  RelativeMoveCoalescer movement_;
  ScreenClickHandler onScreenClick_;
};

}  // namespace tovrane
