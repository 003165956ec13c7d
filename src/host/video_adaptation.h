#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "stream/video_quality_ladder.h"

namespace tovrane {

class Peer;
class ScreenStreamer;
class ScreenVideoEncoder;
struct VideoBackpressure;

// Once a second, fits the one shared stream to the slowest video watcher: the bitrate falls
// quickly after a second with drops at the gate or long round trips and rises slowly after clean
// seconds, the capture shrinks or grows with the bitrate, every video watcher hears how the
// stream is doing ("screenStats"), and the gate's in-flight limit follows the longest round
// trip. Host queue only.
class VideoAdaptation {
 public:
  // The bitrate steps, ×0.72 and ×1.2, as exact fractions: the result is truncated.
  static constexpr std::int64_t kDecreasePercent = 72;
  static constexpr std::int64_t kIncreasePercent = 120;
  // More drops than this in a second, or a longer smoothed round trip (ms), is trouble.
  static constexpr int kTroubleDrops = 2;
  static constexpr double kTroubleRttMs = 180;
  // A raise needs this many clean seconds, no drop and round trips below kRaiseRttMs.
  static constexpr int kCleanSecondsToRaise = 3;
  static constexpr double kRaiseRttMs = 100;
  static constexpr int kMinGateLimit = 2;
  static constexpr int kMaxGateLimit = 24;

  // What the tick works on; all of it belongs to the pipeline.
  struct Stream {
    ScreenVideoEncoder& encoder;
    ScreenStreamer& streamer;
    VideoBackpressure& gate;
    int framesPerSecond;
  };
  using Send = std::function<void(const nlohmann::json& message, const Peer& peer)>;

  // The tick, with the video watchers in peer-table order.
  void tick(const std::vector<std::shared_ptr<Peer>>& watchers, const Stream& stream,
            const Send& send);
  // The last video watcher left: full size again.
  void resetLadder() { ladder_ = {}; }

  // The bitrate to aim for after a second with `dropped` frames refused at the gate and the
  // longest smoothed round trip; counts the clean seconds.
  std::int64_t chooseTarget(std::int64_t bitrate, int dropped, double longestRttMs);
  // Frames in flight that cover the longest round trip at the frame rate, plus three.
  static int gateLimit(int framesPerSecond, double longestRttMs);
  static nlohmann::json statistics(const Peer& watcher, std::int64_t target, int framesPerSecond,
                                   double scale, int dropped);

  int cleanSeconds() const { return cleanSeconds_; }
  const VideoQualityLadder& ladder() const { return ladder_; }

 private:
  int cleanSeconds_ = 0;
  VideoQualityLadder ladder_;
};

}  // namespace tovrane
