/*
 * Takes one input command through a permission gate and then a chain of type comparisons, nearly
 * all of which hand it to the pointer, typing, window, power or app code. Each branch returns, and
 * whatever is left at the end is performed as a system shortcut. A new type therefore needs both
 * an entry in the family list and a branch of its own, or it would run as a shortcut. Notification
 * preferences are handled here too, since they touch the peer, the settings and the reply.
 */
#include "host/commands/input_commands.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "base/task_queue.h"
#include "control/keyboard_input.h"
#include "control/system_shortcuts.h"
#include "control/text_typist.h"
#include "host/commands/app_commands.h"
#include "host/commands/notify_preferences.h"
#include "host/commands/pointer_commands.h"
#include "host/commands/power_commands.h"
#include "host/commands/window_commands.h"
#include "host/peer.h"
#include "host/protocol/command_fields.h"
#include "host/remote_host.h"

namespace tovrane {

namespace {

// The size has to match the list: with a larger number the spare entries would be empty views, and
// handles() would accept an empty type.
constexpr std::array<std::string_view, 18> kFamily{
    "brightnessStep", "dragBegin", "click", "clickAt",  "moveAt",       "dragHere",
    "scroll",         "text",      "key",   "combo",    "appList",      "notifyPrefs",
    "launchApp",      "sleep",     "rest",  "shortcut", "windowLayout", "showDock"};

// Of the family's own types only "sleep" works without permission to inject input.
bool needsInputPermission(std::string_view type) { return type != "sleep"; }

}  // namespace

bool InputCommands::handles(std::string_view type) {
  return std::find(kFamily.begin(), kFamily.end(), type) != kFamily.end();
}

void InputCommands::handle(RemoteHost& host, PointerCommands& pointer, TextTypist& typist,
                           WindowCommands& windows, const InboundMessage& message,
                           const std::shared_ptr<Peer>& peer, const std::string& deviceID) {
  const std::string_view type = message.type();
  // The refresh stands on the left of the &&, so it runs for "sleep" as well. Without permission,
  // "sleep" gives true && false and goes on, while "click" gives true && true and is refused.
  if (!host.refreshAccessibilityIfStale() && needsInputPermission(type)) {
    // The window is passed to the log alone; the two messages below go out for each refused
    // command.
    host.eventLog().record(kInputRefused, kInputRefusedWindow);
    host.send({{"type", "error"}, {"message", kAccessibilityMissing}}, *peer);
    host.send(host.hostPermissionsMessage(), *peer);
    return;
  }
  InputInjector& injector = host.env_.inputInjector;
  if (type == "dragBegin") return pointer.dragBegin(message, peer);
  if (type == "click") return pointer.click(message, peer);
  if (type == "clickAt") return pointer.clickAt(message, peer);
  if (type == "moveAt") return pointer.moveAt(message, peer);
  if (type == "dragHere") return pointer.dragHere(*peer);
  if (type == "scroll") return pointer.scroll(message, *peer);
  if (type == "text") return typist.type(deviceID, stringField(message, "text", ""));
  if (type == "key") {
    // The keyboard object lives for this one statement, so nothing in it carries over to the next
    // key.
    KeyboardInput(injector).pressNamedKey(stringField(message, "key", ""));
    return;
  }
  if (type == "combo") {
    KeyboardInput(injector).pressKeyCombo(stringField(message, "key", ""),
                                          stringsField(message, "mods"));
    return;
  }
  if (type == "notifyPrefs") return notifyPrefs(host, message, peer);
  if (type == "windowLayout") return windows.layout(message, *peer);
  if (type == "showDock") return windows.showDock(pointer);
  if (type == "sleep") return PowerCommands::sleep(host, *peer);
  if (type == "rest") return PowerCommands::rest(host, peer);
  if (type == "brightnessStep") return PowerCommands::stepBrightness(host, message);
  if (type == "appList") return AppCommands::list(host, *peer);
  if (type == "launchApp") return AppCommands::launchApp(host, message, *peer);
  // The family's last type, "shortcut".
  SystemShortcuts(injector, host.env_.windowManager, host.env_.power)
      .perform(stringField(message, "name", ""));
}

void InputCommands::notifyPrefs(RemoteHost& host, const InboundMessage& message,
                                const std::shared_ptr<Peer>& peer) {
  const NotifyPreferences preferences = NotifyPreferences::fromCommand(message);
  // The peer's fields belong to the host queue, where notification delivery reads them.
  std::optional<std::string> deviceID;
  // Waits for the host queue, so the device id is filled in before it is tested below, and the
  // peer has its new choice before the phone gets the reply.
  host.env_.hostQueue.runSync([&] {
    peer->notifySources = preferences.sources;
    peer->notifyImportantOnly = preferences.importantOnly;
    deviceID = peer->deviceID;
  });
  // The device id is the key of the stored entry. A peer without one still has the choice applied
  // to its connection, but nothing is saved.
  if (deviceID) preferences.store(host.env_.settings, *deviceID);
  host.send(preferences.reply(), *peer);
}

}  // namespace tovrane
