/*
 * Turns one second of measurements into new settings for the shared stream. The tick takes the
 * gate's drop count and the watchers' worst round trip and backlog, derives a bitrate from them,
 * lets the ladder rescale the capture, reports to each watcher and finally sets the gate anew. One
 * slow watcher therefore lowers the stream for all of them.
 */
#include "host/video_adaptation.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "host/peer.h"
#include "stream/screen_streamer.h"
#include "stream/screen_video_encoder.h"
#include "stream/video_backpressure.h"

namespace tovrane {

void VideoAdaptation::tick(const std::vector<std::shared_ptr<Peer>>& watchers, const Stream& stream,
                           const Send& send) {
  if (watchers.empty()) {
    cleanSeconds_ = 0;
    return;
  }
  int dropped = 0;
  {
    // Reading and zeroing happen under one lock, so a drop counted by the capture thread meanwhile
    // falls into the next second instead of being lost.
    std::lock_guard lock(stream.gate.lock);
    dropped = stream.gate.dropped;
    stream.gate.dropped = 0;
  }
  double longestRtt = 0;
  std::int64_t backlog = 0;
  for (const auto& peer : watchers) {
    longestRtt = std::max(longestRtt, peer->smoothedRTT);
    backlog = std::max(backlog, peer->frameSequence - peer->lastAckedSequence);
  }
  const std::int64_t target = chooseTarget(stream.encoder.bitrate(), dropped, longestRtt);
  stream.encoder.setBitrate(static_cast<int>(std::min<std::int64_t>(target, INT32_MAX)));
  if (ladder_.update(stream.encoder.bitrate())) {
    // The capture restarts its picture at the new size, which opens a new encoder session.
    stream.streamer.setQualityScale(ladder_.scale());
    stream.encoder.requestKeyFrame();
  }
  for (const auto& peer : watchers) {
    // The counters are zeroed only after the message is built, because it reports them as
    // per-second rates.
    send(statistics(*peer, target, stream.framesPerSecond, ladder_.scale(), dropped), *peer);
    peer->framesThisSecond = 0;
    peer->bytesThisSecond = 0;
  }
  const int limit = gateLimit(stream.framesPerSecond, longestRtt);
  std::lock_guard lock(stream.gate.lock);
  stream.gate.limit = limit;
  stream.gate.backlog = static_cast<int>(std::min<std::int64_t>(backlog, INT32_MAX));
}

// With 10,000,000 bit/s, three drops give 7,200,000 and restart the count; a third clean second at
// 80 ms without drops gives 12,000,000. One or two drops, or 100 to 180 ms, still count as clean
// but hold the raise back, so it can come in the first later second that meets every condition.
std::int64_t VideoAdaptation::chooseTarget(std::int64_t bitrate, int dropped, double longestRttMs) {
  if (dropped > kTroubleDrops || longestRttMs > kTroubleRttMs) {
    cleanSeconds_ = 0;
    return bitrate * kDecreasePercent / 100;
  }
  ++cleanSeconds_;
  if (cleanSeconds_ >= kCleanSecondsToRaise && longestRttMs < kRaiseRttMs && dropped == 0) {
    cleanSeconds_ = 0;
    return bitrate * kIncreasePercent / 100;
  }
  return bitrate;
}

int VideoAdaptation::gateLimit(int framesPerSecond, double longestRttMs) {
  // At 60 frames per second, 50 ms gives 3 + 3 = 6, while 400 ms gives 24 + 3 = 27, cut to 24.
  const double inFlight = std::ceil(framesPerSecond * longestRttMs / 1000.0) + 3;
  return static_cast<int>(std::clamp(inFlight, double{kMinGateLimit}, double{kMaxGateLimit}));
}

nlohmann::json VideoAdaptation::statistics(const Peer& watcher, std::int64_t target,
                                           int framesPerSecond, double scale, int dropped) {
  return {{"type", "screenStats"},
          {"rttMs", std::llround(watcher.smoothedRTT)},
          {"targetKbps", target / 1000},
          {"sentFps", watcher.framesThisSecond},
          {"targetFps", framesPerSecond},
          {"scale", scale},
          {"sentKbps", watcher.bytesThisSecond * 8 / 1000},
          {"dropped", dropped},
          {"inFlight", watcher.frameSequence - watcher.lastAckedSequence}};
}

}  // namespace tovrane
