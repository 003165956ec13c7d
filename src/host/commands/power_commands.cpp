#include "host/commands/power_commands.h"

#include "base/clock.h"
#include "base/task_queue.h"
#include "control/brightness_keys.h"
#include "host/protocol/command_fields.h"
#include "host/remote_host.h"
#include "platform/display_power.h"
#include "platform/power.h"

namespace tovrane {

namespace {

constexpr std::string_view kRestDisabled = "Kapcsold be a Távoli elérhetőséget a Beállításokban.";
constexpr std::string_view kRestReady =
    "A Mac zárolva; a kijelző elsötétül, a kapcsolat elérhető marad.";
constexpr std::string_view kDisplayAwake = "A Mac kijelzője felébredt";
constexpr std::string_view kDisplayWakeFailed = "A kijelző nem ébreszthető";

}  // namespace

void PowerCommands::sleep(RemoteHost& host, const Peer& peer) {
  host.send({{"type", "sleeping"}}, peer);
  // A refused suspend is only logged by the power service: the phone was told already.
  host.postMainAfter(kSuspendDelay, [](RemoteHost& h) { h.env_.power.suspend(); });
}

void PowerCommands::rest(RemoteHost& host, const std::shared_ptr<Peer>& peer) {
  if (!host.published().remoteAccessEnabled || !host.idleSleepAssertion_) {
    host.send({{"type", "error"}, {"message", kRestDisabled}}, *peer);
    return;
  }
  const std::chrono::nanoseconds started = host.env_.clock.uptime();
  // logind and the screen locker are other processes, which may hang: they are asked on the
  // utility queue, and the answers come back to the main queue.
  host.env_.utilityQueue.post([w = host.weak(), peer, started] {
    const auto h = w.lock();
    if (!h) return;
    const bool requested = h->env_.power.lockScreen();
    const bool locked = requested && h->env_.power.isSessionLocked();
    h->postMain([peer, started, requested, locked](RemoteHost& host) {
      if (!requested) return host.send({{"type", "error"}, {"message", kNotLocked}}, *peer);
      awaitLock(host, peer, started, locked);
    });
  });
}

void PowerCommands::checkLock(RemoteHost& host, const std::shared_ptr<Peer>& peer,
                              std::chrono::nanoseconds started) {
  host.env_.utilityQueue.post([w = host.weak(), peer, started] {
    const auto h = w.lock();
    if (!h) return;
    const bool locked = h->env_.power.isSessionLocked();
    h->postMain(
        [peer, started, locked](RemoteHost& host) { awaitLock(host, peer, started, locked); });
  });
}

void PowerCommands::awaitLock(RemoteHost& host, const std::shared_ptr<Peer>& peer,
                              std::chrono::nanoseconds started, bool locked) {
  // Only a session that shows itself locked may go dark: a blank screen over an unlocked
  // session would leave the computer open to whoever touches it. The X screen saver is no
  // sign of a lock, all the more as display sleep turns it on.
  if (locked) {
    host.send({{"type", "activity"}, {"message", kRestReady}}, *peer);
    host.postMainAfter(kDisplaySleepDelay,
                       [](RemoteHost& h) { h.env_.displayPower.sleepDisplay(); });
    return;
  }
  if (host.env_.clock.uptime() - started >= kLockDeadline) {
    host.send({{"type", "error"}, {"message", kNotLocked}}, *peer);
    return;
  }
  host.postMainAfter(kLockPoll, [peer, started](RemoteHost& h) { checkLock(h, peer, started); });
}

void PowerCommands::wakeDisplay(RemoteHost& host, const Peer& peer) {
  if (host.env_.displayPower.wakeDisplay()) {
    host.send({{"type", "activity"}, {"message", kDisplayAwake}}, peer);
  } else {
    host.send({{"type", "error"}, {"message", kDisplayWakeFailed}}, peer);
  }
}

void PowerCommands::stepBrightness(RemoteHost& host, const InboundMessage& message) {
  BrightnessKeys::step(host.env_.inputInjector,
                       static_cast<int>(integerField(message, "delta", 0)));
}

}  // namespace tovrane
