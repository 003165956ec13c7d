/*
 * Hands out assertions that count themselves in a state block shared with the fake, up on
 * construction and down on destruction. Shared ownership keeps the block alive for an assertion
 * that outlives the fake.
 */
#include "platform/fake/fake_power.h"

#include <utility>

namespace tovrane {

class FakePower::Held final : public PowerAssertion {
 public:
  explicit Held(std::shared_ptr<State> state) : state_(std::move(state)) { ++state_->held; }
  ~Held() override { --state_->held; }

 private:
  std::shared_ptr<State> state_;
};

FakePower::FakePower() : state_(std::make_shared<State>()) {}

std::unique_ptr<PowerAssertion> FakePower::preventIdleSleep(std::string_view reason) {
  if (!state_->available) return nullptr;
  // Never lowered, unlike the held count; a refused attempt does not reach it.
  ++state_->taken;
  state_->lastReason = reason;
  return std::make_unique<Held>(state_);
}

void FakePower::setAvailable(bool available) { state_->available = available; }
int FakePower::heldCount() const { return state_->held; }
int FakePower::takenCount() const { return state_->taken; }
const std::string& FakePower::lastReason() const { return state_->lastReason; }

}  // namespace tovrane
