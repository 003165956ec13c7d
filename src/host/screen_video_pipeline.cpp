/*
 * Takes captured pictures through one shared encoder to the phones that watch video. A captured
 * buffer is encoded unless the backlog gate is full; the output is posted to the host queue,
 * numbered for each phone and sent. Acknowledgements feed the round-trip estimate and the backlog,
 * which decides whether later buffers are encoded. A settle timer encodes the last buffer again as
 * a key frame once the picture stops changing, and a second timer drives the adaptation. The last
 * buffer, the gate and the display list each have their own lock.
 */
#include "host/screen_video_pipeline.h"

#include <algorithm>
#include <cmath>

#include "base/task_queue.h"
#include "control/cursor_message.h"
#include "host/media_delivery.h"
#include "host/peer.h"
#include "host/remote_host.h"
#include "host/repeating_timer.h"
#include "stream/screen_streamer.h"
#include "stream/video_framing.h"

namespace tovrane {

using MediaDelivery::wireNumber;

ScreenVideoPipeline::ScreenVideoPipeline(RemoteHost& host) : host_(host), audio_(host), stills_(host) {}

ScreenVideoPipeline::~ScreenVideoPipeline() = default;

void ScreenVideoPipeline::configure() {
  auto& env = host_.env_;
  env.screenStreamer.setOnVideoBuffer(
      [w = host_.weak()](const PixelBuffer& frame, std::chrono::nanoseconds time) {
        // The callbacks hold the host weakly, so they do not keep it alive, and one that fires
        // after its end does nothing.
        if (auto host = w.lock()) host->video().handleCapturedVideoBuffer(frame, time);
      });
  audio_.configure();
  stills_.configure();
  env.videoEncoder.setOnOutput([w = host_.weak()](const ScreenVideoEncoder::Output& output) {
    if (auto host = w.lock()) {
      // The output is copied into the task because peers and their sequence numbers are handled on
      // the host queue.
      host->postHost([output](RemoteHost& h) { h.video().deliverEncodedFrame(output); });
    }
  });
  env.videoEncoder.setOnFailure([w = host_.weak()](const std::string&) {
    if (auto host = w.lock()) host->postHost([](RemoteHost& h) { h.video().requestKeyFrame(); });
  });
  // The settle tick first runs 0.2 s after wiring, then every 100 ms.
  host_.env_.hostQueue.postAfter(kFirstSettleTick - kSettleInterval, [w = host_.weak()] {
    auto host = w.lock();
    if (!host) return;
    // The timer waits one interval of its own before its first tick, which is why the delay above
    // is one interval short: 100 ms + 100 ms gives 0.2 s.
    host->video().settleTimer_ =
        std::make_unique<RepeatingTimer>(host->env_.hostQueue, kSettleInterval, [w] {
          if (auto h = w.lock()) h->video().settleTick();
        });
  });
  adaptationTimer_ =
      std::make_unique<RepeatingTimer>(env.hostQueue, kAdaptationInterval, [w = host_.weak()] {
        if (auto host = w.lock()) host->video().adaptationTick();
      });
}

std::vector<std::shared_ptr<Peer>> ScreenVideoPipeline::videoWatchers() const {
  std::vector<std::shared_ptr<Peer>> watchers;
  for (const auto& [connection, peer] : host_.peers()) {
    if (peer->screenWatching && peer->videoStream) watchers.push_back(peer);
  }
  return watchers;
}

// The highest wish wins, capped by the refresh rate and 120, then rounds down to a tier: wishes of
// 30 and 90 on a 144 Hz display give 90 and so 60, while a lone 48 gives 30. With no wishes the
// cap is 60.
int ScreenVideoPipeline::captureFpsTier(const std::vector<int>& requested, int refreshRate) {
  const int wish =
      requested.empty()
          ? std::min(refreshRate, 60)
          : std::min({*std::max_element(requested.begin(), requested.end()), refreshRate, 120});
  if (wish >= 120) return 120;
  if (wish >= 60) return 60;
  return 30;
}

void ScreenVideoPipeline::updateStreamDemand() {
  auto& streamer = host_.env_.screenStreamer;
  auto& encoder = host_.env_.videoEncoder;
  bool jpeg = false;
  bool detail = false;
  // One encoder serves every watcher, so a single phone without HEVC moves them all to H.264.
  bool allHevc = true;
  std::vector<int> requestedFps;
  for (const auto& [connection, peer] : host_.peers()) {
    if (!peer->screenWatching) continue;
    if (!peer->videoStream) {
      jpeg = true;
      continue;
    }
    detail = detail || peer->wantsDetail;
    allHevc = allHevc && peer->supportsHEVC;
    requestedFps.push_back(peer->maxFps);
  }
  const bool video = !requestedFps.empty();
  streamer.setWantedOutputs(video, jpeg);
  streamer.setDetailMode(detail);
  audio_.updateDemand();
  if (!video) {
    encoder.invalidate();
    {
      std::lock_guard lock(gate_.lock);
      // A count left at the limit would drop the next watcher's buffers, and with nothing encoded
      // no delivery would recompute it.
      gate_.backlog = 0;
    }
    adaptation_.resetLadder();
    streamer.setQualityScale(adaptation_.ladder().scale());
  }
  // With no watchers allHevc is still true, so video has to be tested too.
  hevc_ = video && allHevc;
  if (encoder.replaceCodec(hevc_ ? ScreenVideoEncoder::Codec::hevc
                                 : ScreenVideoEncoder::Codec::h264)) {
    encoder.invalidate();
  }
  int tier =
      captureFpsTier(requestedFps, maximumFramesPerSecond(streamer.state().capturedDisplayID));
  if (hevc_) tier = std::min(tier, kHevcMaxTier);
  // Only a real change gets through, so repeated demand updates do not each cost a key frame.
  if (tier != streamFps_) {
    streamFps_ = tier;
    encoder.setFrameRate(tier);
    streamer.setCaptureFps(tier);
    encoder.requestKeyFrame();
  }
}

void ScreenVideoPipeline::handleCapturedVideoBuffer(const PixelBuffer& frame,
                                                    std::chrono::nanoseconds time) {
  {
    std::lock_guard lock(settleLock_);
    // Recorded before the gate is checked, so a buffer dropped below can still be the one the
    // settle tick encodes.
    settler_.lastChange = host_.env_.clock.uptime();
    settler_.refined = false;
    lastVideoBuffer_ = frame;
  }
  {
    std::lock_guard lock(gate_.lock);
    // The backlog is that of the phone furthest behind, so one slow phone holds back encoding for
    // all.
    if (gate_.backlog >= gate_.limit) {
      ++gate_.dropped;
      return;
    }
  }
  host_.env_.videoEncoder.encode(frame, time);
}

void ScreenVideoPipeline::settleTick() {
  if (videoWatchers().empty()) {
    std::lock_guard lock(settleLock_);
    // With nobody watching, the kept buffer is released and the settler is left with nothing to
    // refine.
    settler_.lastChange.reset();
    settler_.refined = true;
    lastVideoBuffer_.reset();
    return;
  }
  const auto now = host_.env_.clock.uptime();
  std::optional<PixelBuffer> buffer;
  {
    std::lock_guard lock(settleLock_);
    // One quiet period gets one refresh: refined stays set until the next captured buffer clears
    // it.
    if (settler_.refined || !settler_.lastChange ||
        now - *settler_.lastChange < settler_.idleThreshold) {
      return;
    }
    settler_.refined = true;
    // Copied out so that encoding runs without the settle lock, which the capture callback needs
    // for each new buffer.
    buffer = lastVideoBuffer_;
  }
  if (!buffer) return;
  {
    std::lock_guard lock(gate_.lock);
    if (gate_.backlog >= gate_.limit) {
      ++gate_.dropped;
      return;
    }
  }
  auto& encoder = host_.env_.videoEncoder;
  // Asked for before encoding, so that the request is in place for this very picture.
  encoder.requestKeyFrame();
  encoder.encode(*buffer, now);
}

void ScreenVideoPipeline::deliverEncodedFrame(const ScreenVideoEncoder::Output& output) {
  // Done before the watchers are collected, so the list reflects the peers left afterwards.
  MediaDelivery::expireInactiveSessions(host_, host_.env_.clock);
  const auto watchers = videoWatchers();
  if (watchers.empty()) return;
  const auto cursor = cursorPayload();
  // An empty payload becomes an empty string, because dump() would turn it into text such as
  // "null" or "{}".
  sendToWatchers(output, cursor.empty() ? std::string() : cursor.dump(), watchers);
  updateVideoBacklog();
}

void ScreenVideoPipeline::sendToWatchers(const ScreenVideoEncoder::Output& output,
                                         const std::string& cursor,
                                         const std::vector<std::shared_ptr<Peer>>& watchers) {
  // Filled once for all watchers; only the two sequence numbers change inside the loop.
  VideoFraming::Frame frame{.keyFrame = output.keyFrame,
                            .hevc = output.hevc,
                            .vps = output.vps,
                            .presentationMs = output.presentationMs,
                            .cursor = {cursor.begin(), cursor.end()},
                            .sps = output.sps,
                            .pps = output.pps,
                            .avcc = output.avcc};
  bool refused = false;
  const auto now = host_.env_.clock.uptime();
  for (const auto& watcher : watchers) {
    Peer& peer = *watcher;
    // Such a phone lacks the pictures this frame builds on. The skipped frame takes no number, so
    // it does not count as in flight.
    if (peer.waitingForKeyFrame && !output.keyFrame) continue;
    // The number is only tried here and is taken after encoding succeeds, so a refused frame
    // leaves no gap.
    frame.sequence = wireNumber(peer.frameSequence + 1);
    frame.cursorSequence = wireNumber(peer.lastAppliedCursorSequence);
    auto bytes = VideoFraming::encode(frame);
    if (!bytes) {
      // Later frames would reference a picture this phone never got: it waits for the key frame
      // asked for below, like a phone that has just started.
      peer.waitingForKeyFrame = true;
      refused = true;
      continue;
    }
    ++peer.frameSequence;
    peer.waitingForKeyFrame = false;
    peer.sentAt[peer.frameSequence] = now;
    ++peer.framesThisSecond;
    peer.bytesThisSecond += static_cast<std::int64_t>(bytes->size());
    // The lowest key is the oldest send. One erase is enough because each frame adds one entry; a
    // late acknowledgement of the erased frame gives no round-trip sample.
    if (peer.sentAt.size() > kMaxSendTimes) peer.sentAt.erase(peer.sentAt.begin());
    peer.connection->send(std::move(*bytes),
                          MediaDelivery::cancelOnSendError(host_.weak(), watcher));
  }
  // One request after the loop serves every phone whose frame was refused.
  if (refused) requestKeyFrame();
}

void ScreenVideoPipeline::handleFrameAck(Peer& peer, std::int64_t sequence) {
  if (const auto sent = peer.sentAt.find(sequence); sent != peer.sentAt.end()) {
    const double roundTrip =
        std::chrono::duration<double, std::milli>(host_.env_.clock.uptime() - sent->second).count();
    // Zero means nothing measured yet, so the first sample is taken whole: an acknowledgement
    // after 80 ms sets 80. Later samples are blended in by kRttWeight.
    peer.smoothedRTT = peer.smoothedRTT == 0
                           ? roundTrip
                           : kRttWeight * roundTrip + (1 - kRttWeight) * peer.smoothedRTT;
  }
  // An acknowledgement covers all earlier frames too: with 5, 6 and 7 stored, 6 leaves only 7.
  peer.sentAt.erase(peer.sentAt.begin(), peer.sentAt.upper_bound(sequence));
  // Reads lastAckedSequence, which this method does not set; the caller must advance it first for
  // the backlog to shrink.
  updateVideoBacklog();
}

void ScreenVideoPipeline::updateVideoBacklog() {
  std::int64_t backlog = 0;
  for (const auto& peer : videoWatchers()) {
    // The largest gap counts: phones at 10 sent and 8 acknowledged, and at 10 and 3, give 5.
    backlog = std::max(backlog, peer->frameSequence - peer->lastAckedSequence);
  }
  std::lock_guard lock(gate_.lock);
  gate_.backlog = static_cast<int>(std::min<std::int64_t>(backlog, INT32_MAX));
}

void ScreenVideoPipeline::adaptationTick() {
  adaptation_.tick(
      videoWatchers(),
      {.encoder = host_.env_.videoEncoder,
       .streamer = host_.env_.screenStreamer,
       .gate = gate_,
       .framesPerSecond = streamFps_},
      [this](const nlohmann::json& message, const Peer& peer) { host_.send(message, peer); });
}

void ScreenVideoPipeline::requestKeyFrame() { host_.env_.videoEncoder.requestKeyFrame(); }

void ScreenVideoPipeline::reset() {
  for (const auto& [connection, peer] : host_.peers()) {
    if (!peer->screenWatching) continue;
    peer->waitingForKeyFrame = true;
    // Counts everything sent so far as acknowledged, so frames from before the reset do not weigh
    // on the next backlog.
    peer->lastAckedSequence = peer->frameSequence;
  }
  {
    std::lock_guard lock(settleLock_);
    settler_.lastChange.reset();
    settler_.refined = true;
    lastVideoBuffer_.reset();
  }
  auto& encoder = host_.env_.videoEncoder;
  encoder.invalidate();
  encoder.requestKeyFrame();
  auto& streamer = host_.env_.screenStreamer;
  if (streamer.state().running) {
    streamer.requestFrame();
    streamer.grabNext();
  }
}

void ScreenVideoPipeline::noteDisplays(const std::vector<DisplayInfo>& displays) {
  std::lock_guard lock(displaysLock_);
  displays_ = displays;
}

std::optional<DisplayInfo> ScreenVideoPipeline::capturedDisplay() const {
  // Read before locking, so the streamer is not called while displaysLock_ is held.
  const auto captured = host_.env_.screenStreamer.state().capturedDisplayID;
  std::lock_guard lock(displaysLock_);
  for (const auto& display : displays_) {
    if (display.id == captured) return display;
  }
  return std::nullopt;
}

int ScreenVideoPipeline::maximumFramesPerSecond(std::uint32_t display) const {
  std::lock_guard lock(displaysLock_);
  for (const auto& candidate : displays_) {
    if (candidate.id != display) continue;
    const auto rate = std::lround(candidate.refreshRate);
    // Rates that round below 61 count as 60, so 50, 59.94 and an unknown 0 all give 60, while
    // 143.9 gives 144. A display not in the list also gets 60.
    return rate < 61 ? 60 : static_cast<int>(rate);
  }
  return 60;
}

nlohmann::json ScreenVideoPipeline::cursorPayload() const {
  std::optional<PointerPoint> position;
  if (const auto pointer = host_.env_.screenStreamer.pointer()) {
    position = PointerPoint{pointer->x, pointer->y};
  }
  const auto display = capturedDisplay();
  // The qualified name selects the free function; unqualified it would find this member.
  return tovrane::cursorPayload(position, display ? std::optional(display->bounds) : std::nullopt);
}

int ScreenVideoPipeline::gateLimit() {
  std::lock_guard lock(gate_.lock);
  return gate_.limit;
}

int ScreenVideoPipeline::gateBacklog() {
  std::lock_guard lock(gate_.lock);
  return gate_.backlog;
}

}  // namespace tovrane
