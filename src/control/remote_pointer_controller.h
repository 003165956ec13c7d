#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "base/clock.h"
#include "base/task_queue.h"
#include "base/uuid.h"
#include "platform/input_injector.h"

namespace tovrane {

// The one arbiter of the desktop pointer between phones. A phone that presses the left button
// (starts a drag) holds the pointer until it lets go; meanwhile other phones' pointer input is
// refused unless the holder has been idle for 3 s, which ends its press. A press idle for 30 s is
// released by a check every 2 s on the main queue. Main thread only; phones are known by their
// inputID.
class RemotePointerController {
 public:
  static constexpr double kDisplaceIdleSeconds = 3.0;
  static constexpr double kReleaseIdleSeconds = 30.0;
  static constexpr std::chrono::seconds kIdleCheckInterval{2};

  RemotePointerController(InputInjector& injector, const Clock& clock, TaskQueue& mainQueue);
  // A press still held ends with a left button up.
  ~RemotePointerController();
  RemotePointerController(const RemotePointerController&) = delete;
  RemotePointerController& operator=(const RemotePointerController&) = delete;

  // The phone holding a left press; nothing while the pointer is free.
  const std::optional<Uuid>& owner() const { return owner_; }

  // Ends the phone's press (left button up where it was); nothing when it holds none.
  void release(const Uuid& phone);
  // May the phone press or click now? Ends its own press first, and the press of another phone
  // idle for 3 s; refuses while another phone was active more recently.
  bool canControl(const Uuid& phone);
  // Presses the left button at the point for the phone. False while anyone holds a press, or
  // for a non-finite point.
  bool beginDrag(const Uuid& phone, PointerPoint point);
  // Moves the pointer to the point: a drag when the phone holds the press, a plain move when the
  // pointer is free. False while another phone holds it, or for a non-finite point.
  bool move(const Uuid& phone, PointerPoint point);

  // The lease step of a relative move: true when the phone may move the pointer, which ends the
  // press of another phone idle for 3 s; false while that phone was active more recently.
  bool admitRelativeMove(const Uuid& phone);
  // Moves the pointer by a delta in desktop points from where it is, as a drag when the phone
  // holds the press. Returns the new position to report, read back from the desktop after the
  // motion; nothing when the position cannot be read or the move was refused. The fraction of a
  // pixel the desktop cannot show is kept, so slow movement adds up.
  std::optional<PointerPoint> moveBy(const Uuid& phone, double dx, double dy);

 private:
  enum class Emit { leftDown, leftUp, moved, dragged };

  void emit(Emit kind, PointerPoint point);
  // Ends another phone's press when it has been idle long enough; true when the pointer is free.
  bool displaceIdleOwner();
  void newGeneration() { ++generation_; }
  void scheduleIdleRelease(std::uint64_t generation);
  void checkIdleRelease(std::uint64_t generation);
  double now() const { return clock_.uptimeSeconds(); }

  InputInjector& injector_;
  const Clock& clock_;
  TaskQueue& mainQueue_;
  std::optional<Uuid> owner_;
  double lastActivity_ = 0;
  // Renewed at every press and release; an idle check belongs to the press it was scheduled for.
  std::uint64_t generation_ = 0;
  // Where this controller last put the pointer, or found it after a relative move, with the
  // fraction the desktop rounded away. While a press is held this is where it is: every press and
  // drag puts the pointer there.
  std::optional<PointerPoint> placed_;
  // Idle checks still queued hold this weakly and stop once the controller is gone.
  std::shared_ptr<RemotePointerController*> self_;
};

}  // namespace tovrane
