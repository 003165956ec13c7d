/*
 * Answers a focus request with one "inputFocus" message in three hops: the main queue gathers the
 * display bounds, the session id and the desktop-file candidates, the probe's callback builds the
 * JSON, and the host queue sends it. A direct request goes straight to the query, while a click
 * waits first and then checks that the phone is still current. The session id read at the start is
 * compared again before sending, so an answer for an older session is dropped.
 */
#include "host/commands/focus_commands.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "base/task_queue.h"
#include "control/focus_context.h"
#include "host/peer.h"
#include "host/protocol/command_fields.h"
#include "host/remote_host.h"
#include "platform/focus_probe.h"
#include "platform/window_server.h"
#include "stream/screen_streamer.h"

namespace tovrane {

namespace {

// The desktop-file IDs the focused application may have, most specific first: its GTK
// application id, then its lower-cased window class.
std::vector<std::string> appIDCandidates(const ApplicationNames& names) {
  // An application id "org.example.Editor" with the class "Editor" gives
  // "org.example.Editor.desktop", then "editor.desktop". Missing or empty names add nothing, so
  // the list can be empty.
  std::vector<std::string> ids;
  if (names.applicationID && !names.applicationID->empty()) {
    ids.push_back(*names.applicationID + ".desktop");
  }
  if (names.windowClass && !names.windowClass->empty()) {
    std::string lower = *names.windowClass;
    // The unsigned char matters: std::tolower is undefined for negative values, which a plain char
    // can hold for non-ASCII bytes.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    ids.push_back(lower + ".desktop");
  }
  return ids;
}

}  // namespace

void FocusCommands::state(RemoteHost& host, const InboundMessage& message,
                          const std::shared_ptr<Peer>& peer) {
  query(host, peer, stringField(message, "focusRequestID"));
}

void FocusCommands::queryAfterClick(RemoteHost& host, const std::shared_ptr<Peer>& peer,
                                    std::optional<std::string> requestID) {
  host.postMainAfter(kAfterClick, [peer, requestID = std::move(requestID)](RemoteHost& h) {
    bool current = false;
    // Blocks the main queue until the check has run, so the local can be captured by reference and
    // read right after.
    h.env_.hostQueue.runSync([&] { current = h.isPeerCurrent(*peer); });
    if (current) query(h, peer, requestID);
  });
}

void FocusCommands::query(RemoteHost& host, const std::shared_ptr<Peer>& peer,
                          std::optional<std::string> requestID) {
  const auto captured = host.env_.screenStreamer.state().capturedDisplayID;
  // Keeps its default value when no active display has the captured id.
  DisplayBounds bounds;
  for (const auto& display : host.env_.displays.activeDisplays()) {
    if (display.id == captured) bounds = display.bounds;
  }
  std::string sessionID;
  host.env_.hostQueue.runSync([&] { sessionID = peer->sessionID; });
  auto candidates = appIDCandidates(host.env_.windowServer.activeApplicationNames());
  // The host is held weakly, so a slow probe does not keep it alive; the queue is held by
  // reference and has to outlive the probe.
  host.env_.focusProbe.run(
      std::move(candidates), [&hostQueue = host.env_.hostQueue, weak = host.weak_from_this(), peer,
                              sessionID, bounds, requestID = std::move(requestID)](
                                 FocusedElement* element, std::optional<std::string> appID) {
        nlohmann::json message = FocusContext::snapshot(element, appID, bounds);
        message["type"] = "inputFocus";
        if (requestID) message["focusRequestID"] = *requestID;
        // The host is taken on its own queue, never on the probe's thread.
        hostQueue.post([weak, peer, sessionID, message = std::move(message)] {
          const auto held = weak.lock();
          // A phone that left, or said "hello" again meanwhile, is not told.
          if (!held || !held->isPeerCurrent(*peer) || peer->sessionID != sessionID) return;
          held->send(message, *peer);
        });
      });
}

}  // namespace tovrane
