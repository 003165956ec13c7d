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
  bool lockScreen() override {
    ++state_->locks;
    if (lockLocksSession_ && lockSucceeds_) sessionLocked_ = true;
    return lockSucceeds_;
  }
  bool isSessionLocked() override { return sessionLocked_; }
  bool suspend() override {
    ++suspends_;
    return suspendSucceeds_;
  }

  // While unavailable every attempt fails, as on a system without logind.
  void setAvailable(bool available);
  int heldCount() const;
  int takenCount() const;
  // The reason of the assertion taken last.
  const std::string& lastReason() const;
  int lockCount() const { return state_->locks; }
  int suspendCount() const { return suspends_; }
  // Whether logind takes the lock request, and whether a screen locker then locks the session.
  void setLockBehaviour(bool succeeds, bool locksSession) {
    lockSucceeds_ = succeeds;
    lockLocksSession_ = locksSession;
  }
  void setSessionLocked(bool locked) { sessionLocked_ = locked; }
  void setSuspendSucceeds(bool succeeds) { suspendSucceeds_ = succeeds; }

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
  bool lockSucceeds_ = true;
  bool lockLocksSession_ = true;
  bool sessionLocked_ = false;
  bool suspendSucceeds_ = true;
  int suspends_ = 0;
};

}  // namespace tovrane
