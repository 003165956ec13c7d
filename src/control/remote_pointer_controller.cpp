#include "control/remote_pointer_controller.h"

#include <cmath>

namespace tovrane {

namespace {

bool isFinite(PointerPoint point) { return std::isfinite(point.x) && std::isfinite(point.y); }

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
  const std::optional<PointerPoint> location = injector_.pointerLocation();
  if (!location) return std::nullopt;
  PointerPoint base = *location;
  if (placed_ && std::round(placed_->x) == location->x && std::round(placed_->y) == location->y) {
    base = *placed_;
  }
  const PointerPoint target{base.x + dx, base.y + dy};
  if (owner_) return move(phone, target) ? std::optional(target) : std::nullopt;
  // A plain relative move leaves the press bookkeeping (activity) alone.
  if (!isFinite(target)) return std::nullopt;
  emit(Emit::moved, target);
  return target;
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
