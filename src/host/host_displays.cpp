/*
 * Keeps three things in step when displays come, go or change size: the snapshots used on the host
 * queue, the display being captured, and the list shown to watching phones. A change enters
 * through refreshSignature on the main queue, which posts ensureCapturedDisplay to the host queue;
 * that either switches capture or keeps it, and ends in scheduleBroadcast. A broadcast then goes
 * back to the main queue to read displays and dock, and returns to the host queue to send. Each
 * hop passes values described on the main queue, so the host queue doesn't query the display
 * source here.
 */
#include "host/host_displays.h"

#include <algorithm>

#include "control/dock_placement.h"
#include "control/window_geometry.h"
#include "host/display_list.h"
#include "host/remote_host.h"
#include "host/screen_displays_message.h"
#include "host/screen_video_pipeline.h"
#include "platform/input_injector.h"
#include "platform/window_server.h"
#include "stream/screen_streamer.h"

namespace tovrane {

namespace {

// One text per display set: a change of any display's id or size changes it. X11 has no
// per-display scale factor, so none is part of it.
std::string displaySignature(const std::vector<DisplayInfo>& displays) {
  // A 1920 by 1080 display with id 7 adds "7:1920x1080;". Sizes are cut to whole numbers, and the
  // order of the list counts.
  std::string signature;
  for (const auto& display : displays) {
    signature += std::to_string(display.id) + ":" +
                 std::to_string(static_cast<long long>(display.bounds.width)) + "x" +
                 std::to_string(static_cast<long long>(display.bounds.height)) + ";";
  }
  return signature;
}

}  // namespace

void HostDisplays::note(const std::vector<DisplayInfo>& displays) {
  host_.video().noteDisplays(displays);
  countSnapshot_ = static_cast<std::int64_t>(displays.size());
  for (const auto& display : displays) {
    // With no main display in the list, for instance an empty one, the previous id stays.
    if (display.isMain) mainDisplaySnapshot_ = display.id;
  }
}

void HostDisplays::refreshSignature() {
  const auto displays = host_.env_.displays.activeDisplays();
  // Noted before the comparison, so the snapshots are refreshed even when the signature turns out
  // unchanged.
  note(displays);
  std::string signature = displaySignature(displays);
  if (signature == signature_) return;
  signature_ = std::move(signature);
  host_.postHost([described = describeDisplays(displays)](RemoteHost& host) {
    host.displays().ensureCapturedDisplay(described);
  });
}

void HostDisplays::ensureCapturedDisplay(const std::vector<RemoteDisplay>& displays) {
  ScreenStreamer& streamer = host_.env_.screenStreamer;
  const auto captured = streamer.state().capturedDisplayID;
  const bool listed = std::any_of(displays.begin(), displays.end(),
                                  [&](const RemoteDisplay& d) { return d.id == captured; });
  // Returns after the switch because switchCapturedDisplay resets the pipeline and broadcasts
  // itself. If no replacement can be resolved, the steps below still run.
  if (!listed) {
    if (const auto replacement = RemoteDisplay::resolvedSelection(displays, std::nullopt)) {
      switchCapturedDisplay(*replacement, false);
      return;
    }
  }
  // The captured display is still there but the set changed, perhaps its size, so a running
  // pipeline starts afresh.
  if (streamer.state().running) host_.resetVideoPipeline();
  scheduleBroadcast();
}

void HostDisplays::switchCapturedDisplay(std::uint32_t display, bool movePointer) {
  ScreenStreamer& streamer = host_.env_.screenStreamer;
  const auto selection = streamer.selectDisplay(display);
  if (selection.needsRestart) {
    streamer.stop();
    streamer.start();
  }
  // Restart and change are separate answers: the streamer may need one without the other. The
  // broadcast below runs in either case, so phones also hear about a selection that stayed the
  // same.
  if (selection.changed) {
    host_.eventLog().record("Display switched", std::chrono::nanoseconds::zero());
    host_.resetVideoPipeline();
    if (movePointer) {
      host_.postMain([display](RemoteHost& host) { host.displays().movePointerOnto(display); });
    }
  }
  scheduleBroadcast();
}

void HostDisplays::movePointerOnto(std::uint32_t display) {
  for (const auto& info : host_.env_.displays.activeDisplays()) {
    if (info.id != display) continue;
    InputInjector& injector = host_.env_.inputInjector;
    const auto location = injector.pointerLocation();
    // An unknown pointer location counts as nothing to do, as does a pointer already on the
    // display.
    if (!location || displayContains(info.bounds, location->x, location->y)) return;
    // For a display at x 1920, y 0, sized 1280 by 720, the pointer goes to 2560, 360.
    injector.moveTo(
        {info.bounds.x + info.bounds.width / 2, info.bounds.y + info.bounds.height / 2});
    return;
  }
}

void HostDisplays::scheduleBroadcast(std::optional<std::weak_ptr<Peer>> target) {
  host_.postMain([target = std::move(target)](RemoteHost& host) {
    host.displays().refreshAndBroadcast(target);
  });
}

void HostDisplays::refreshAndBroadcast(const std::optional<std::weak_ptr<Peer>>& target) {
  const auto displays = host_.env_.displays.activeDisplays();
  note(displays);
  const DockPlacement dock =
      dockPlacement(host_.env_.windowServer.panels(), placedDisplays(displays));
  host_.postHost([described = describeDisplays(displays), target, dock](RemoteHost& host) {
    std::shared_ptr<Peer> recipient;
    if (target) {
      recipient = target->lock();
      // A target that has gone must end here: broadcast takes a null recipient to mean every
      // watching phone.
      if (!recipient) return;
    }
    host.displays().broadcast(described, dock.position, dock.autohide, recipient);
  });
}

void HostDisplays::broadcast(const std::vector<RemoteDisplay>& displays,
                             const std::string& position, bool autohide,
                             const std::shared_ptr<Peer>& target) {
  const auto captured = host_.env_.screenStreamer.state().capturedDisplayID;
  // Falls back to the noted main display when the list resolves to no selection.
  const std::uint32_t selected =
      RemoteDisplay::resolvedSelection(displays, captured).value_or(mainDisplaySnapshot_);
  const nlohmann::json message = screenDisplaysMessage(displays, selected, position, autohide);
  std::vector<std::shared_ptr<Peer>> recipients;
  if (target) {
    // A named target gets the list even if it isn't watching the screen; only the session check
    // below still applies.
    recipients.push_back(target);
  } else {
    for (const auto& [connection, peer] : host_.peers()) {
      if (peer->screenWatching) recipients.push_back(peer);
    }
  }
  for (const auto& recipient : recipients) {
    if (host_.isSessionActive(*recipient)) host_.send(message, *recipient);
  }
}

}  // namespace tovrane
