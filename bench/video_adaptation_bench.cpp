// The video's adaptation: how closely x264 and x265 meet each x0.72 step of the bitrate and how
// soon x264 follows a change; what a rate change costs HEVC (the new session's key frame); what
// share of the target a screen that changes 15 times a second gets at 60 frames/s; and the
// adaptation tick's cost with 16 video watchers. Run by hand: ./video_adaptation_bench.
// Frames are 640x360 noise over a gradient, more than any rate here can carry.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <numeric>
#include <vector>

#include "host/screen_video_pipeline.h"
#include "support/fake_host_world.h"
#include "support/synchronous_encoder.h"

namespace tovrane {
namespace {

using Codec = ScreenVideoEncoder::Codec;
using test::NoisyScreen;
using test::SynchronousEncoder;

constexpr int kFps = 30;
constexpr std::chrono::milliseconds kFrameInterval{1000 / kFps};
constexpr int kSteps = 5;
constexpr int kStepFrames = kFps * 5 / 2;

struct Step {
  int bitrate;
  std::vector<ScreenVideoEncoder::Output> frames;
};

// Five x0.72 steps from the initial rate, 2.5 s each.
std::vector<Step> encodeSteps(Codec codec) {
  SynchronousEncoder encoder(codec, kFps);
  NoisyScreen screen(640, 360);
  std::vector<Step> steps;
  int bitrate = ScreenVideoEncoder::kInitialBitrate;
  std::chrono::milliseconds time{0};
  for (int s = 0; s < kSteps; ++s) {
    Step step{.bitrate = bitrate, .frames = {}};
    for (int i = 0; i < kStepFrames; ++i) {
      step.frames.push_back(encoder.encode(screen.next(), time));
      time += kFrameInterval;
    }
    steps.push_back(std::move(step));
    bitrate = bitrate * 72 / 100;
    encoder.setBitrate(bitrate);
  }
  return steps;
}

double bitsBetween(const Step& step, int from, int to) {
  std::size_t bytes = 0;
  for (int i = from; i < to; ++i) bytes += step.frames[static_cast<std::size_t>(i)].avcc.size();
  return static_cast<double>(bytes) * 8.0;
}

// Achieved over target in each step's second second; worst and mean.
void reportRates(benchmark::State& state, const std::vector<Step>& steps) {
  std::vector<double> ratios;
  for (const auto& step : steps) ratios.push_back(bitsBetween(step, kFps, 2 * kFps) / step.bitrate);
  state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
  state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
  state.counters["ratio_mean"] =
      std::accumulate(ratios.begin(), ratios.end(), 0.0) / static_cast<double>(ratios.size());
}

// After each change, the first time the trailing second's bits are within 20 % of the target.
double slowestFollowSeconds(const std::vector<Step>& steps) {
  double slowest = 0;
  for (std::size_t s = 1; s < steps.size(); ++s) {
    // The trailing window reaches back into the previous step for the first second.
    std::vector<std::size_t> sizes;
    for (const auto& frame : steps[s - 1].frames) sizes.push_back(frame.avcc.size());
    const std::size_t changeAt = sizes.size();
    for (const auto& frame : steps[s].frames) sizes.push_back(frame.avcc.size());
    double followed = static_cast<double>(kStepFrames) / kFps;
    for (std::size_t i = changeAt; i < sizes.size(); ++i) {
      const auto begin = sizes.begin() + static_cast<std::ptrdiff_t>(i + 1 - kFps);
      const double bits = std::accumulate(begin, begin + kFps, std::size_t{0}) * 8.0;
      if (std::abs(bits / steps[s].bitrate - 1.0) <= 0.2) {
        followed = static_cast<double>(i - changeAt + 1) / kFps;
        break;
      }
    }
    slowest = std::max(slowest, followed);
  }
  return slowest;
}

void X264RateSteps(benchmark::State& state) {
  std::vector<Step> steps;
  for (auto _ : state) steps = encodeSteps(Codec::h264);
  reportRates(state, steps);
  state.counters["follow_s_max"] = slowestFollowSeconds(steps);
}
BENCHMARK(X264RateSteps)->Iterations(1)->Unit(benchmark::kMillisecond);

void X265RateSteps(benchmark::State& state) {
  std::vector<Step> steps;
  for (auto _ : state) steps = encodeSteps(Codec::hevc);
  reportRates(state, steps);
  // Each change opens a new session: its first frame is the extra key frame.
  std::vector<double> keyBytes;
  std::vector<double> deltaBytes;
  for (std::size_t s = 1; s < steps.size(); ++s) {
    keyBytes.push_back(static_cast<double>(steps[s].frames.front().avcc.size()));
    for (std::size_t i = 1; i < steps[s].frames.size(); ++i) {
      if (!steps[s].frames[i].keyFrame) {
        deltaBytes.push_back(static_cast<double>(steps[s].frames[i].avcc.size()));
      }
    }
  }
  const auto mean = [](const std::vector<double>& v) {
    return std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
  };
  state.counters["change_key_bytes"] = mean(keyBytes);
  state.counters["delta_bytes"] = mean(deltaBytes);
}
BENCHMARK(X265RateSteps)->Iterations(1)->Unit(benchmark::kMillisecond);

// The session runs at 60 frames/s and budgets each submitted frame at a sixtieth of the rate, so
// 15 new pictures a second get about a quarter of the target.
void SparseInputShareOfTheTarget(benchmark::State& state) {
  constexpr int kChanges = 15;
  constexpr int kSeconds = 4;
  double bits = 0;
  for (auto _ : state) {
    SynchronousEncoder encoder(Codec::h264, 60);
    NoisyScreen screen(640, 360);
    bits = 0;
    for (int i = 0; i < kChanges * kSeconds; ++i) {
      const auto output = encoder.encode(screen.next(), std::chrono::milliseconds(i * 1000 / 15));
      // The opening key frame is left out: only the steady state counts.
      if (i > 0) bits += static_cast<double>(output.avcc.size()) * 8.0;
    }
  }
  const double seconds = (kChanges * kSeconds - 1) / static_cast<double>(kChanges);
  state.counters["sent_over_target"] = bits / seconds / ScreenVideoEncoder::kInitialBitrate;
}
BENCHMARK(SparseInputShareOfTheTarget)->Iterations(1)->Unit(benchmark::kMillisecond);

// One adaptation tick with 16 video watchers: the drop count, the longest round trip, the rate,
// the ladder, 16 "screenStats" messages and the gate.
void AdaptationTickWith16Watchers(benchmark::State& state) {
  test::FakeHostWorld world;
  std::vector<std::shared_ptr<test::FakeConnection>> phones;
  for (int i = 0; i < 16; ++i) {
    auto connection = world.connect();
    world.deliver(*connection, "{\"type\":\"hello\",\"token\":\"" + world.device.token +
                                   "\",\"clientID\":\"" + world.device.id + "\"}\n");
    const auto peer = world.host->peerFor(*connection);
    nlohmann::json start{{"type", "screenStart"},       {"frameAck", true},
                         {"video", {"h264"}},           {"fps", 60},
                         {"token", world.device.token}, {"sessionID", peer->sessionID},
                         {"requestSequence", 1}};
    world.deliver(*connection, start.dump() + "\n");
    peer->smoothedRTT = 40 + i;
    phones.push_back(connection);
  }
  auto& video = world.host->video();
  for (auto _ : state) video.adaptationTick();
  state.SetItemsProcessed(state.iterations());
}
// The fake connections keep everything they are sent: a bounded run keeps that small.
BENCHMARK(AdaptationTickWith16Watchers)->Iterations(20'000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tovrane
