#include "control/remote_pointer_controller.h"

#include <algorithm>
#include <cmath>

namespace tovrane {

namespace {

bool isFinite(PointerPoint point) { return std::isfinite(point.x) && std::isfinite(point.y); }

// The whole pixels between two positions, within what a motion event can carry.
int pixelStep(double from, double to) {
  constexpr double kLargestStep = 32767;
  return static_cast<int>(
      std::clamp(std::round(to) - std::round(from), -kLargestStep, kLargestStep));
}

}  // namespace

RemotePointerController::RemotePointerController(InputInjector& injector, const Clock& clock,
                                                 TaskQueue& mainQueue)
    : injector_(injector),
      clock_(clock),
      mainQueue_(mainQueue),
      self_(std::make_shared<RemotePointerController*>(this)) {}

RemotePointerController::~RemotePointerController() {
  if (owner_) emit(Emit::leftUp, *placed_);
}

void RemotePointerController::release(const Uuid& phone) {
  if (owner_ != phone) return;
  owner_.reset();
  newGeneration();
  emit(Emit::leftUp, *placed_);
}

bool RemotePointerController::canControl(const Uuid& phone) {
  if (owner_ == phone) {
    release(phone);
    return true;
  }
  return displaceIdleOwner();
}

bool RemotePointerController::beginDrag(const Uuid& phone, PointerPoint point) {
  if (owner_ || !isFinite(point)) return false;
  owner_ = phone;
  lastActivity_ = now();
  newGeneration();
  emit(Emit::leftDown, point);
  scheduleIdleRelease(generation_);
  return true;
}

bool RemotePointerController::move(const Uuid& phone, PointerPoint point) {
  if ((owner_ && owner_ != phone) || !isFinite(point)) return false;
  lastActivity_ = now();
  emit(owner_ ? Emit::dragged : Emit::moved, point);
  return true;
}

bool RemotePointerController::admitRelativeMove(const Uuid& phone) {
  return owner_ == phone || displaceIdleOwner();
}

std::optional<PointerPoint> RemotePointerController::moveBy(const Uuid& phone, double dx,
                                                            double dy) {
  if (owner_ && owner_ != phone) return std::nullopt;
  if (!placed_) {
    // Nothing placed yet: the desktop is asked where the pointer is, this once.
    placed_ = injector_.pointerLocation();
    if (!placed_) return std::nullopt;
  }
  const PointerPoint target{placed_->x + dx, placed_->y + dy};
  if (!isFinite(target)) return std::nullopt;
  // A plain relative move leaves the press bookkeeping (activity) alone.
  if (owner_) lastActivity_ = now();
  // The motion goes out first, relative to wherever the pointer really is (the local mouse may
  // have moved it since), and the desktop is read back afterwards: the motion waits for no
  // round trip.
  const int stepX = pixelStep(placed_->x, target.x);
  const int stepY = pixelStep(placed_->y, target.y);
  if (stepX != 0 || stepY != 0) injector_.moveBy(stepX, stepY);
  const std::optional<PointerPoint> landed = injector_.pointerLocation();
  if (!landed) {
    placed_ = target;
    return std::nullopt;
  }
  // Where the desktop put it (stopped at an edge, or moved by someone else too), with the
  // fraction of a pixel it cannot show kept for the next move.
  placed_ = PointerPoint{target.x + (landed->x - std::round(target.x)),
                         target.y + (landed->y - std::round(target.y))};
  return placed_;
}

void RemotePointerController::emit(Emit kind, PointerPoint point) {
  injector_.moveTo(point);
  placed_ = point;
  if (kind == Emit::leftDown) injector_.buttonDown(MouseButton::left);
  if (kind == Emit::leftUp) injector_.buttonUp(MouseButton::left);
}

bool RemotePointerController::displaceIdleOwner() {
  if (!owner_) return true;
  if (now() - lastActivity_ < kDisplaceIdleSeconds) return false;
  const Uuid holder = *owner_;
  release(holder);
  return true;
}

void RemotePointerController::scheduleIdleRelease(std::uint64_t generation) {
  std::weak_ptr<RemotePointerController*> weak = self_;
  mainQueue_.postAfter(kIdleCheckInterval, [weak, generation] {
    if (const auto self = weak.lock()) (*self)->checkIdleRelease(generation);
  });
}

void RemotePointerController::checkIdleRelease(std::uint64_t generation) {
  if (!owner_ || generation != generation_) return;
  if (now() - lastActivity_ >= kReleaseIdleSeconds) {
    const Uuid holder = *owner_;
    release(holder);
  }
  if (owner_) scheduleIdleRelease(generation);
}

}  // namespace tovrane
