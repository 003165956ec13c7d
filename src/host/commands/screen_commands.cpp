/*
 * Starts, tunes and stops the live picture a phone watches, by setting the stream fields of its
 * Peer and then driving the streamer and encoder that the phones share. A phone gets either JPEG
 * frames, where an acknowledgement asks for the next one, or video, where acknowledgements go to
 * the video pipeline and detail, audio and key-frame requests take effect. start comes first:
 * apart from stop, the other handlers ignore a phone that is not watching. Wherever the wanted
 * stream changes, the peer's fields are written before updateStreamDemand is called. Work that
 * belongs to the desktop is posted to the main queue.
 */
#include "host/commands/screen_commands.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

#include "host/commands/pointer_commands.h"
#include "host/peer.h"
#include "host/protocol/inbound_number.h"
#include "host/remote_host.h"
#include "host/screen_video_pipeline.h"
#include "platform/display_source.h"
#include "stream/screen_streamer.h"
#include "stream/screen_video_encoder.h"

namespace tovrane {

namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;

constexpr std::string_view kPermissionMissing =
    "Engedélyezd a Képernyő- és rendszerhangfelvételt a Macen, majd indítsd újra a Mac oldali "
    "appot.";
constexpr std::string_view kStarting = "Élőkép indítása…";

// Absent and false stay distinct: start reads a missing flag as false, while detail and audio
// ignore a message without one.
std::optional<bool> booleanMember(const InboundMessage& message, std::string_view key) {
  const auto* value = message.find(key);
  if (value == nullptr || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

bool contains(const std::vector<std::string>& codecs, std::string_view codec) {
  return std::find(codecs.begin(), codecs.end(), codec) != codecs.end();
}

std::vector<std::string> requestedCodecs(const InboundMessage& message) {
  const auto* video = message.find("video");
  std::vector<std::string> codecs;
  if (video == nullptr || !video->is_array()) return codecs;
  for (const auto& entry : *video) {
    // One entry that is not a string voids the whole list, so ["h264", 5] yields no codecs and
    // start falls back to JPEG.
    if (!entry.is_string()) return {};
    codecs.push_back(entry.get<std::string>());
  }
  return codecs;
}

int requestedFps(const InboundMessage& message) {
  const auto* fps = message.find("fps");
  const auto value = fps != nullptr ? finiteNumber(*fps) : std::nullopt;
  // A missing or non-numeric rate gives 60; otherwise 5 becomes 10, 29.97 becomes 29 and 1000
  // becomes 240.
  if (!value) return ScreenCommands::kDefaultFps;
  // Clamped as a double first, so no phone value reaches an undefined integer conversion.
  return static_cast<int>(
      std::clamp(*value, double{ScreenCommands::kMinFps}, double{ScreenCommands::kMaxFps}));
}

}  // namespace

void ScreenCommands::start(RemoteHost& host, const InboundMessage& message,
                           const std::shared_ptr<Peer>& peer) {
  // Returns before any peer field is touched, so a refused start leaves the phone's earlier
  // watching state as it was.
  if (!host.screenCaptureSnapshot_) {
    host.eventLog().record("Screen start refused: Screen Recording permission missing", seconds(5));
    host.send({{"type", "screenError"}, {"message", kPermissionMissing}}, *peer);
    host.send(host.hostPermissionsMessage(), *peer);
    host.postMainForPeer(peer, [](RemoteHost& h, const std::shared_ptr<Peer>&) {
      h.requestScreenRecordingAccess();
    });
    return;
  }
  Peer& watcher = *peer;
  watcher.screenWatching = true;
  watcher.acknowledgeFrames = booleanMember(message, "frameAck").value_or(false);
  // Frames numbered before this start count as acknowledged, so a late acknowledgement for one of
  // them is ignored.
  watcher.lastAckedSequence = watcher.frameSequence;
  const auto codecs = requestedCodecs(message);
  // Video needs acknowledgements as well as a known codec: "h264" without "frameAck" still gives
  // JPEG.
  watcher.videoStream =
      watcher.acknowledgeFrames && (contains(codecs, "h264") || contains(codecs, "hevc"));
  watcher.supportsHEVC = contains(codecs, "hevc");
  watcher.maxFps = requestedFps(message);
  watcher.waitingForKeyFrame = true;
  // Detail and audio fall back to off on every start, also on a repeated one, until the phone asks
  // for them again.
  watcher.wantsDetail = false;
  watcher.audioEnabled = false;
  watcher.audioSequence = 0;
  watcher.sentAt.clear();
  watcher.smoothedRTT = 0;
  watcher.videoDropped = 0;
  host.send({{"type", "screenStatus"}, {"message", kStarting}}, watcher);
  host.updateStreamDemand();
  // A decoder cannot begin in the middle of a stream of differences, so the newcomer needs a key
  // frame.
  if (watcher.videoStream) host.env_.videoEncoder.requestKeyFrame();
  host.env_.screenStreamer.start();
  host.env_.screenStreamer.requestFrame();
  // A running capture sends only changes: the new phone needs the current picture.
  host.env_.screenStreamer.grabNext();
  host.displays().scheduleBroadcast(std::weak_ptr<Peer>(peer));
  host.eventLog().record(
      std::string("Screen started (") + (watcher.videoStream ? "video" : "JPEG") + ")",
      nanoseconds::zero());
  host.send(host.hostPermissionsMessage(), watcher);
}

void ScreenCommands::stop(RemoteHost& host, PointerCommands& pointer,
                          const std::shared_ptr<Peer>& peer) {
  host.eventLog().record("Screen stopped by phone", nanoseconds::zero());
  // The pointer commands live as long as the host, which the task holds while it runs.
  host.postMainForPeer(peer, [&pointer](RemoteHost&, const std::shared_ptr<Peer>& current) {
    // A press still held when the phone leaves the screen view would otherwise stay down; the
    // controller belongs to the main queue, hence the post.
    pointer.releaseLease(current->inputID);
  });
  peer->screenWatching = false;
  peer->lastAckedSequence = peer->frameSequence;
  peer->videoStream = false;
  peer->audioEnabled = false;
  host.updateStreamDemand();
  // Asked after screenWatching is cleared, so this phone does not itself keep the streamer running
  // for nobody.
  if (!host.anyPeerWatchingScreen()) host.env_.screenStreamer.stop();
}

void ScreenCommands::acknowledge(RemoteHost& host, const InboundMessage& message, Peer& peer) {
  if (!peer.acknowledgeFrames || !peer.screenWatching) return;
  const auto* value = message.find("sequence");
  const auto sequence = value != nullptr ? exactInteger(*value) : std::nullopt;
  // Accepts numbers above the last acknowledged one, up to the last one sent: with 10 and 14, that
  // is 11 to 14. Accepting 14 also covers 11 to 13, which are ignored if they arrive later.
  if (!sequence || *sequence <= peer.lastAckedSequence || *sequence > peer.frameSequence) return;
  peer.lastAckedSequence = *sequence;
  if (peer.videoStream) {
    host.video().handleFrameAck(peer, *sequence);
  } else {
    // In JPEG mode the acknowledgement sets the pace: the next frame is requested once the phone
    // has confirmed one.
    host.env_.screenStreamer.requestFrame();
  }
}

void ScreenCommands::detail(RemoteHost& host, const InboundMessage& message, Peer& peer) {
  if (!peer.screenWatching || !peer.videoStream) return;
  const auto enabled = booleanMember(message, "enabled");
  if (!enabled) return;
  peer.wantsDetail = *enabled;
  host.updateStreamDemand();
  host.env_.videoEncoder.requestKeyFrame();
}

void ScreenCommands::audio(RemoteHost& host, const InboundMessage& message, Peer& peer) {
  if (!peer.screenWatching || !peer.videoStream) return;
  const auto enabled = booleanMember(message, "enabled");
  if (!enabled) return;
  peer.audioEnabled = *enabled;
  // Numbering restarts with each accepted request, even one that repeats the current setting.
  peer.audioSequence = 0;
  host.updateStreamDemand();
  host.send({{"type", "screenAudioState"}, {"enabled", *enabled}}, peer);
}

void ScreenCommands::keyFrame(RemoteHost& host, const Peer& peer) {
  if (peer.screenWatching && peer.videoStream) host.env_.videoEncoder.requestKeyFrame();
}

void ScreenCommands::selectDisplay(RemoteHost& host, const InboundMessage& message,
                                   const std::shared_ptr<Peer>& peer) {
  if (!peer->screenWatching) return;
  const auto* id = message.find("id");
  // finiteNumber is checked here because its result is dereferenced just below.
  if (id == nullptr || !finiteNumber(*id)) return;
  // The validator admits whole numbers within 32 bits only.
  const auto display = static_cast<std::uint32_t>(*finiteNumber(*id));
  // The display list is the desktop's, read on the main queue; the switch runs here.
  host.postMainForPeer(peer, [display](RemoteHost& h, const std::shared_ptr<Peer>&) {
    const auto displays = h.env_.displays.activeDisplays();
    const bool listed = std::any_of(displays.begin(), displays.end(),
                                    [&](const DisplayInfo& d) { return d.id == display; });
    // An ID not among the active displays is dropped without a reply.
    if (!listed) return;
    // This task does not hold the phone: the captured display is shared, so the switch goes ahead
    // even if the phone has left by then.
    h.postHost(
        [display](RemoteHost& host) { host.displays().switchCapturedDisplay(display, true); });
  });
}

}  // namespace tovrane
