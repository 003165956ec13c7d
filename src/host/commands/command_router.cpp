/*
 * Carries a phone's message to the code that handles it. route finds the type's queue in a table,
 * applies the cooldowns, then calls the handler directly, posts it to the main queue behind the
 * peer check, or posts it to the utility queue. Pairing messages enter through routePairing, which
 * uses neither the table nor the cooldowns. The pointer, typing, window, volume and file handlers
 * are owned here because they keep state between messages, while the other families are static
 * calls. The forget calls pass down to those owned handlers so that they can drop what they hold.
 */
#include "host/commands/command_router.h"

#include <array>
#include <utility>

#include "base/clock.h"
#include "base/task_queue.h"
#include "control/text_typist.h"
#include "host/commands/app_commands.h"
#include "host/commands/clipboard_commands.h"
#include "host/commands/code_pairing_commands.h"
#include "host/commands/file_commands.h"
#include "host/commands/focus_commands.h"
#include "host/commands/inline_commands.h"
#include "host/commands/input_commands.h"
#include "host/commands/legacy_pair_command.h"
#include "host/commands/media_command.h"
#include "host/commands/photo_commands.h"
#include "host/commands/pointer_commands.h"
#include "host/commands/power_commands.h"
#include "host/commands/screen_commands.h"
#include "host/commands/system_info_command.h"
#include "host/commands/unbuilt_command_reply.h"
#include "host/commands/volume_commands.h"
#include "host/commands/wake_relay_command.h"
#include "host/commands/window_commands.h"
#include "host/peer.h"
#include "host/protocol/inbound_number.h"
#include "host/remote_host.h"
#include "platform/power_sources.h"

namespace tovrane {

namespace {

constexpr std::string_view kFileCooldownText =
    "Wait 10 seconds between file transfers, then try again.";
constexpr std::string_view kTooFrequent = "Túl gyakori parancs.";

// A row picks the queue and nothing more; the handler is found by comparing the type again in
// runOnHostQueue or runOnMain. A new command for those queues needs both: a row without a branch
// gets the unbuilt reply, and a branch without a row is never reached.
struct Route {
  std::string_view type;
  CommandQueue queue;
};

// Commands that only touch session state or the stream pipeline run at once; commands that
// touch the desktop go to the main queue; the wake relay, which sends packets, to a queue that
// may block.
constexpr std::array kRoutes = {
    Route{"ping", CommandQueue::host},
    Route{"diagnostics", CommandQueue::host},
    Route{"revokeSelf", CommandQueue::host},
    Route{"screenAck", CommandQueue::host},
    Route{"screenDetail", CommandQueue::host},
    Route{"screenAudio", CommandQueue::host},
    Route{"screenKeyframe", CommandQueue::host},
    Route{"screenStop", CommandQueue::host},
    Route{"screenStart", CommandQueue::host},
    Route{"screenDisplay", CommandQueue::host},
    Route{"clipboardImage", CommandQueue::host},
    Route{"connectionInfo", CommandQueue::host},
    Route{"move", CommandQueue::host},
    Route{"wakeMac", CommandQueue::global},
    Route{"clipboardImageGet", CommandQueue::main},
    Route{"windowList", CommandQueue::main},
    Route{"windowFocus", CommandQueue::main},
    Route{"clipboardGet", CommandQueue::main},
    Route{"clipboardSet", CommandQueue::main},
    Route{"openTailscale", CommandQueue::main},
    Route{"systemInfo", CommandQueue::main},
    Route{"volume", CommandQueue::main},
    Route{"volumeStep", CommandQueue::main},
    Route{"volumeGet", CommandQueue::main},
    Route{"volumeMute", CommandQueue::main},
    Route{"file", CommandQueue::main},
    Route{"fileChunk", CommandQueue::main},
    Route{"launch", CommandQueue::main},
    Route{"setRemoteAccess", CommandQueue::main},
    Route{"wakeDisplay", CommandQueue::main},
    Route{"media", CommandQueue::main},
    Route{"focusState", CommandQueue::main},
    Route{"dragEnd", CommandQueue::main},
    Route{"brightnessStep", CommandQueue::main},
    Route{"moveAt", CommandQueue::main},
    Route{"click", CommandQueue::main},
    Route{"clickAt", CommandQueue::main},
    Route{"dragBegin", CommandQueue::main},
    Route{"dragHere", CommandQueue::main},
    Route{"scroll", CommandQueue::main},
    Route{"text", CommandQueue::main},
    Route{"key", CommandQueue::main},
    Route{"combo", CommandQueue::main},
    Route{"sleep", CommandQueue::main},
    Route{"rest", CommandQueue::main},
    Route{"shortcut", CommandQueue::main},
    Route{"windowLayout", CommandQueue::main},
    Route{"showDock", CommandQueue::main},
    Route{"appList", CommandQueue::main},
    Route{"launchApp", CommandQueue::main},
    Route{"notifyPrefs", CommandQueue::main},
};

// A "fileChunk" starts an upload when its "index" is the integer 0.
bool startsUpload(const InboundMessage& message) {
  // A "file" message carries its whole content, so each one is a transfer of its own.
  if (message.type() == "file") return true;
  if (message.type() != "fileChunk") return false;
  const auto* index = message.find("index");
  // With index 0 this is true. With index 1 or higher it is false, so the remaining chunks of an
  // upload pass without waiting. A value that is not a whole number gives an empty result, which
  // does not equal 0.
  return index != nullptr && exactInteger(*index) == 0;
}

}  // namespace

std::optional<CommandQueue> CommandRouter::queueFor(std::string_view type) {
  // Matches the exact type name. The pairing types have no row, so they cannot reach a handler
  // through route.
  for (const auto& route : kRoutes) {
    if (route.type == type) return route.queue;
  }
  return std::nullopt;
}

bool CommandRouter::passesCooldown(const InboundMessage& message, Peer& peer) {
  // The continuous clock: a wall clock set back must not refuse a phone for an hour.
  const auto now = host_.env_.clock.continuous();
  if (startsUpload(message)) {
    // "file" and "fileChunk" share this time, so switching between them does not avoid the wait.
    // After a start at 100 s, another at 104 s is refused, and because a refusal leaves the time
    // alone, one at 111 s passes.
    if (!hasElapsed(peer.lastFile, now, kFileCooldown)) {
      host_.send({{"type", "error"}, {"message", kFileCooldownText}}, peer);
      return false;
    }
    // Stamped before the handler has looked at the content, so a transfer that fails later still
    // uses up the interval.
    peer.lastFile = now;
  } else if (message.type() == "wakeMac") {
    if (!hasElapsed(peer.lastWakeRelay, now, kWakeRelayCooldown)) {
      host_.send({{"type", "error"}, {"message", kTooFrequent}}, peer);
      return false;
    }
    // Kept apart from the file time, so a wake request and an upload do not delay each other.
    peer.lastWakeRelay = now;
  }
  // Other types have no cooldown and come straight here.
  return true;
}

void CommandRouter::route(const InboundMessage& message, const std::shared_ptr<Peer>& peer) {
  const auto queue = queueFor(message.type());
  // The lookup comes first, so an unknown type is dropped without a reply and without touching a
  // cooldown. A message refused by passesCooldown has already been answered there.
  if (!queue || !passesCooldown(message, *peer)) return;
  switch (*queue) {
    case CommandQueue::host:
      runOnHostQueue(message, peer);
      return;
    case CommandQueue::main:
      postToMain(message, peer);
      return;
    case CommandQueue::global:
      postToGlobal(message, peer);
      return;
  }
}

// The handlers are built from the host's environment and its queues, so host.env_ must be complete
// before a router is made. The volume handler gets the audio queue for its work and the host queue
// as well, while the typist gets the main queue and the clock.
CommandRouter::CommandRouter(RemoteHost& host)
    : host_(host),
      pointer_(std::make_unique<PointerCommands>(host)),
      typist_(std::make_unique<TextTypist>(host.env_.inputInjector, host.env_.mainQueue,
                                           host.env_.clock)),
      windows_(std::make_unique<WindowCommands>(host)),
      volume_(std::make_unique<VolumeCommands>(host.env_.audioOutputs, &host.env_.settings,
                                               host.env_.audioQueue, host.env_.hostQueue)),
      files_(std::make_unique<FileCommands>(host)) {
  // A click on the screen view is followed by a report of where the focus went.
  pointer_->setOnScreenClick(
      [&host](const std::shared_ptr<Peer>& peer, std::optional<std::string> requestID) {
        // The host is captured by plain reference. The callback is stored in pointer_, which this
        // router owns, so it must not be handed to anything that outlives the host.
        FocusCommands::queryAfterClick(host, peer, std::move(requestID));
      });
}

// Defined here rather than in the header, where the handler classes are only forward-declared:
// unique_ptr needs the complete type to delete its object.
CommandRouter::~CommandRouter() = default;

std::unique_ptr<HostCommands> CommandRouter::forHost(RemoteHost& host) {
  return std::make_unique<CommandRouter>(host);
}

void CommandRouter::decidePairing(const std::string& requestID, bool approved,
                                  const std::optional<std::string>& code) {
  CodePairingCommands::applyDecision(host_, requestID, approved, code);
}

void CommandRouter::forgetMovement(const Uuid& phone) { pointer_->forgetMovement(phone); }

// Covers the two handlers that keep state under the phone's Uuid: the pointer and the uploads.
// forgetMovement is the narrower call and leaves the uploads alone.
void CommandRouter::forgetPhone(const Uuid& phone) {
  pointer_->forgetPhone(phone);
  files_->forget(phone);
}

// Typed text is tracked by device ID, not by the Uuid, so forgetPhone does not reach it. A caller
// that wants both dropped has to make both calls.
void CommandRouter::forgetDevice(const std::string& deviceID) { typist_->forgetDevice(deviceID); }

void CommandRouter::remoteAccessEnded() { typist_->stop(); }

void CommandRouter::pushVolumeState() { volume_->push(host_); }

void CommandRouter::routePairing(const InboundMessage& message, const std::shared_ptr<Peer>& peer) {
  const std::string_view type = message.type();
  if (type == "pair") return LegacyPairCommand::handle(host_, message, peer);
  if (type == "pairingRequest") return CodePairingCommands::request(host_, message, peer);
  // Every other type counts as a proof. If no challenge is out for this peer, proof answers
  // "pairingFailed", so an unexpected pairing type still gets a reply.
  CodePairingCommands::proof(host_, message, peer);
}

// Runs inside the call to route, so a slow handler here would hold up the messages behind it.
void CommandRouter::runOnHostQueue(const InboundMessage& message,
                                   const std::shared_ptr<Peer>& peer) {
  const std::string_view type = message.type();
  if (type == "ping") return InlineCommands::ping(host_, message, *peer);
  if (type == "diagnostics") return InlineCommands::diagnostics(host_, *peer);
  if (type == "connectionInfo") return InlineCommands::connectionInfo(host_, *peer);
  if (type == "revokeSelf") return InlineCommands::revokeSelf(host_, *peer);
  if (type == "screenStart") return ScreenCommands::start(host_, message, peer);
  if (type == "screenStop") return ScreenCommands::stop(host_, *pointer_, peer);
  if (type == "screenAck") return ScreenCommands::acknowledge(host_, message, *peer);
  if (type == "screenDetail") return ScreenCommands::detail(host_, message, *peer);
  if (type == "screenAudio") return ScreenCommands::audio(host_, message, *peer);
  if (type == "screenKeyframe") return ScreenCommands::keyFrame(host_, *peer);
  if (type == "screenDisplay") return ScreenCommands::selectDisplay(host_, message, peer);
  // Relative movement is handed over on the host queue, unlike "moveAt" and the clicks, which
  // reach pointer_ through the main queue. PointerCommands is therefore entered from both queues.
  if (type == "move") return pointer_->queueRelativeMove(message, *peer);
  if (type == "clipboardImage") return PhotoCommands::handle(host_, message, peer);
  // Reached when a type has a host row in the table but no branch above, so the phone gets an
  // answer instead of silence.
  host_.send(unbuiltCommandReply(message), *peer);
}

// The message is copied into the task, because the caller's reference need not last until the main
// queue runs it. A phone without a device ID is passed on with an empty one.
void CommandRouter::postToMain(const InboundMessage& message, const std::shared_ptr<Peer>& peer) {
  // The router lives as long as its host, which the task holds while it runs. The device is read
  // here, on the queue that owns the peer's fields.
  host_.postMainForPeer(peer, [this, message, deviceID = peer->deviceID.value_or("")](
                                  RemoteHost& host, const std::shared_ptr<Peer>& current) {
    runOnMain(host, message, current, deviceID);
  });
}

// Expects a peer that has just passed the re-check. deviceID is the copy taken on the host queue;
// handlers should use it rather than read the peer's field from this thread.
void CommandRouter::runOnMain(RemoteHost& host, const InboundMessage& message,
                              const std::shared_ptr<Peer>& peer, const std::string& deviceID) {
  const std::string_view type = message.type();
  if (type == "setRemoteAccess") return InlineCommands::setRemoteAccess(host, message, *peer);
  if (type == "openTailscale") return InlineCommands::openTailscale(host);
  if (type == "dragEnd") return pointer_->releaseLease(peer->inputID);
  if (type == "windowList") return windows_->list(*peer);
  if (type == "windowFocus") return windows_->focus(message, peer);
  if (type == "focusState") return FocusCommands::state(host, message, peer);
  if (type == "systemInfo") {
    return host.send(SystemInfoCommand::message(host.env_.powerSources.battery()), *peer);
  }
  // The volume family decides for itself which types it takes, so a new volume command needs a
  // table row but no new branch here.
  if (VolumeCommands::handles(type)) return volume_->handle(host, message, peer);
  if (type == "wakeDisplay") return PowerCommands::wakeDisplay(host, *peer);
  if (type == "launch") return AppCommands::launch(host, message, *peer);
  if (type == "media") return MediaCommand::handle(host, message, peer);
  if (type == "clipboardGet") return ClipboardCommands::get(host, peer);
  if (type == "clipboardSet") return ClipboardCommands::set(host, message, *peer);
  if (type == "clipboardImageGet") return ClipboardCommands::imageGet(host, peer);
  if (type == "file") return files_->file(message, *peer);
  if (type == "fileChunk") return files_->chunk(message, *peer);
  // Comes after the exact names, so a type named above would never get this far even if
  // InputCommands also claimed it. Input gets the pointer, the typist and the windows together
  // because its commands share one entry point.
  if (InputCommands::handles(type)) {
    return InputCommands::handle(host, *pointer_, *typist_, *windows_, message, peer, deviceID);
  }
  host.send(unbuiltCommandReply(message), *peer);
}

// The environment is captured by reference beside the weak host, because the host may be gone when
// the task runs and the handler still needs the network interfaces and the relay. The environment
// must therefore outlive the queued tasks.
void CommandRouter::postToGlobal(const InboundMessage& message, const std::shared_ptr<Peer>& peer) {
  // The wake relay does not re-check its phone: the packets help even a phone that left.
  host_.env_.utilityQueue.post([host = host_.weak_from_this(), &env = host_.env_, message, peer] {
    WakeRelayCommand::handle(host, env.networkInterfaces, env.wakeRelay, message, peer);
  });
}

}  // namespace tovrane
