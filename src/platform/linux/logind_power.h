#pragma once

#include "platform/power.h"

namespace tovrane {

// Power through systemd-logind on the system bus. Without a bus or without logind it logs one
// line to stderr per attempt and holds nothing; the host runs on regardless.
class LogindPower : public Power {
 public:
  // A logind inhibitor of the idle action ("idle", mode "block"), held by the descriptor logind
  // hands out and released by closing it.
  std::unique_ptr<PowerAssertion> preventIdleSleep(std::string_view reason) override;
  // Asks logind to lock the session this process belongs to; the screen locker listens for it
  // and sets the session's LockedHint once it locked.
  bool lockScreen() override;
  // The session's LockedHint, else the desktop's locker on the session bus (GetActive). Never the
  // X screen saver or the display's power level: a blank screen is not a lock.
  bool isSessionLocked() override;
  // logind's Suspend, without asking the user to authenticate.
  bool suspend() override;
};

}  // namespace tovrane
