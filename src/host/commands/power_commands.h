#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include "host/protocol/inbound_message.h"

namespace tovrane {

class Peer;
class RemoteHost;

// "sleep", "rest", "wakeDisplay" and "brightnessStep". Main queue, after the router's peer
// re-check ("sleep", "rest" and "brightnessStep" also after the input family's gate).
class PowerCommands {
 public:
  static constexpr std::chrono::milliseconds kSuspendDelay{350};
  static constexpr std::chrono::milliseconds kDisplaySleepDelay{600};
  // How long a lock may take to show, and how often it is looked for meanwhile.
  static constexpr std::chrono::milliseconds kLockDeadline{2000};
  static constexpr std::chrono::milliseconds kLockPoll{100};
  static constexpr std::string_view kNotLocked = "A Mac nem zárolható.";

  // "sleeping" to the phone, then the system's sleep a moment later.
  static void sleep(RemoteHost& host, const Peer& peer);
  // Locks the session and, once logind or the screen locker says it is locked, answers and
  // blanks the display; the display stays on and the phone hears kNotLocked when neither says so
  // within kLockDeadline.
  static void rest(RemoteHost& host, const std::shared_ptr<Peer>& peer);
  static void wakeDisplay(RemoteHost& host, const Peer& peer);
  static void stepBrightness(RemoteHost& host, const InboundMessage& message);

 private:
  // Asks on the utility queue whether the session is locked; the answer goes to awaitLock.
  static void checkLock(RemoteHost& host, const std::shared_ptr<Peer>& peer,
                        std::chrono::nanoseconds started);
  // Answers once the session is locked, or kNotLocked once kLockDeadline has passed since
  // `started` (the uptime of the request); looks again every kLockPoll until then.
  static void awaitLock(RemoteHost& host, const std::shared_ptr<Peer>& peer,
                        std::chrono::nanoseconds started, bool locked);
};

}  // namespace tovrane
