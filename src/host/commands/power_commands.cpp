#include "host/commands/power_commands.h"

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
  if (!host.env_.power.lockScreen()) {
    host.send({{"type", "error"}, {"message", kNotLocked}}, *peer);
    return;
  }
  awaitLock(host, peer, std::chrono::milliseconds(0));
}

void PowerCommands::awaitLock(RemoteHost& host, const std::shared_ptr<Peer>& peer,
                              std::chrono::milliseconds waited) {
  // Only a session that shows itself locked may go dark: a blank screen over an unlocked
  // session would leave the computer open to whoever touches it.
  if (host.env_.power.isSessionLocked() || host.env_.displayPower.isScreenSaverActive()) {
    host.send({{"type", "activity"}, {"message", kRestReady}}, *peer);
    host.postMainAfter(kDisplaySleepDelay, [](RemoteHost& h) { h.env_.displayPower.sleepDisplay(); });
    return;
  }
  if (waited >= kLockDeadline) {
    host.send({{"type", "error"}, {"message", kNotLocked}}, *peer);
    return;
  }
  host.postMainAfter(kLockPoll, [peer, waited](RemoteHost& h) { awaitLock(h, peer, waited + kLockPoll); });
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
