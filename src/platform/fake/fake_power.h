#pragma once

#include <memory>
#include <string>

#include "platform/power.h"

namespace tovrane {

// Power for tests: counts the idle-sleep assertions held and the locks; can be made to refuse
// assertions. The assertions may outlive the fake.
class FakePower final : public Power {
 public:
  FakePower();

  std::unique_ptr<PowerAssertion> preventIdleSleep(std::string_view reason) override;
  void lockScreen() override { ++state_->locks; }

  // While unavailable every attempt fails, as on a system without logind.
  void setAvailable(bool available);
  int heldCount() const;
  int takenCount() const;
  // The reason of the assertion taken last.
  const std::string& lastReason() const;
  int lockCount() const { return state_->locks; }

 private:
  class Held;
  struct State {
    bool available = true;
    int held = 0;
    int taken = 0;
    int locks = 0;
    std::string lastReason;
  };
  std::shared_ptr<State> state_;
};

}  // namespace tovrane
