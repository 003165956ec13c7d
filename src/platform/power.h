#pragma once

#include <memory>
#include <string_view>

namespace tovrane {

// Proof that the system is kept from idle sleep; destroying it lets the system sleep again.
class PowerAssertion {
 public:
  virtual ~PowerAssertion() = default;
};

// The system's power management, as far as the host needs it.
class Power {
 public:
  virtual ~Power() = default;

  // Keeps the system from sleeping because the user is idle, for as long as the returned
  // assertion lives. `reason` is what system tools show for it. Nothing when the assertion could
  // not be taken (the caller may try again later); failures are never thrown.
  virtual std::unique_ptr<PowerAssertion> preventIdleSleep(std::string_view reason) = 0;
  // Asks for the user's session to be locked, as the desktop's own lock command does; false
  // when the request was refused (also reported on stderr). Whether a screen locker acted on
  // it shows in isSessionLocked().
  virtual bool lockScreen() = 0;
  // The session, or the desktop's screen locker, says it is locked now. It asks other processes,
  // which may hang: call it off the desktop's thread.
  virtual bool isSessionLocked() = 0;
  // Puts the whole system to sleep; false when that was refused (also reported on stderr).
  virtual bool suspend() = 0;
};

}  // namespace tovrane
