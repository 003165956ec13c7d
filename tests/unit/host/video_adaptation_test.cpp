/*
 * Checks what the once-a-second tick does with the round trips and refused pictures of the past
 * second: it sets the encoder's bitrate, the capture scale and the gate limit, and reports them in
 * "screenStats". Scenarios are tables of seconds that play() runs one by one against a single
 * phone. Bitrate, scale and the count of clean seconds carry over from row to row, so the rows of
 * a table only make sense in their order. Between cases the phones leave and a second passes.
 */
#include "host/video_adaptation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/neighbours/call_recorder.h"
#include "unit/host/video_watcher_fixture.h"

namespace tovrane::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// One second of a video watcher as the tick sees it, and what must come of it.
struct Second {
  int drops;       // captured frames the gate refuses during the second
  double rttMs;    // the watcher's smoothed round trip at the tick
  int bitrate;     // the encoder's bitrate after the tick
  int targetKbps;  // as reported in "screenStats"
  double scale;    // the capture scale after the tick
};

// Above the 180 ms up to which a round trip is no trouble.
constexpr int kTroubleRtt = 250;
// Below 100 ms, so a second without drops at this round trip allows a raise.
constexpr int kCleanRtt = 50;

// Sustained trouble from 3,500,000 bit/s at 60 frames/s, down to the floor and level 2.
std::vector<Second> troubleFrom3500k() {
  // Each second multiplies the encoder's bitrate by 0.72 and cuts off the fraction: 940,584 × 0.72
  // = 677,220.48 becomes 677,220. The next step gives 487,598, so 487 is reported while the
  // encoder stays at 600,000. The last row starts from that floor and not from the target: 600,000
  // × 0.72 = 432,000.
  return {{0, kTroubleRtt, 2'520'000, 2520, 1.0}, {0, kTroubleRtt, 1'814'400, 1814, 1.0},
          {0, kTroubleRtt, 1'306'368, 1306, 1.0}, {0, kTroubleRtt, 940'584, 940, 0.75},
          {0, kTroubleRtt, 677'220, 677, 0.75},   {0, kTroubleRtt, 600'000, 487, 0.75},
          {0, kTroubleRtt, 600'000, 432, 0.5}};
}

// Clean seconds from 600,000 at level 2: a raise every third second; the fourth second in a row
// above 1,700,000 (with the raise to 2,149,908) steps up to level 1.
std::vector<Second> recoveryFrom600k() {
  std::vector<Second> seconds;
  // Each raise is the bitrate before it × 1.2 without the fraction: 1,492,992 × 1.2 = 1,791,590.4
  // becomes 1,791,590.
  const int raises[] = {720'000, 864'000, 1'036'800, 1'244'160, 1'492'992, 1'791'590, 2'149'908};
  int bitrate = 600'000;
  for (const int raised : raises) {
    // Two seconds at the old bitrate come before each raise. The integer division cuts off the
    // fraction just as the reported target does.
    for (int i = 0; i < 2; ++i) seconds.push_back({0, kCleanRtt, bitrate, bitrate / 1000, 0.5});
    bitrate = raised;
    // The 2,000,000 here merely tells the last raise from the others. The four seconds that count
    // are the raise to 1,791,590, the two that hold it and the raise to 2,149,908.
    seconds.push_back({0, kCleanRtt, bitrate, bitrate / 1000, bitrate > 2'000'000 ? 0.75 : 0.5});
  }
  return seconds;
}

// The second list must begin in the state the first one ends in, such as 600,000 bit/s at level 2.
std::vector<Second> concat(std::vector<Second> first, const std::vector<Second>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

class VideoAdaptationTest : public VideoWatcherFixture {
 protected:
  // The mark is the number of messages the connection had sent before the step under test, so
  // earlier statistics are left out.
  static std::vector<json> statsSince(const FakeConnection& connection, std::size_t mark) {
    std::vector<json> stats;
    for (auto& message : repliesSince(connection, mark)) {
      if (message.value("type", "") == "screenStats") stats.push_back(std::move(message));
    }
    return stats;
  }
  // Fills the phone's in-flight frames up to the gate's limit, has `drops` captured frames
  // refused, then acknowledges everything so that the gate opens again.
  void dropAtTheGate(Phone& phone, int drops) {
    // Returns before any frame is delivered, so a second without drops stays a second without
    // traffic from here.
    if (drops == 0) return;
    auto peer = peerOf(*phone.connection);
    // A phone that still waits for a key frame would not be sent delta frames, and the backlog
    // would never reach the limit.
    deliver(keyFrame());
    while (video().gateBacklog() < video().gateLimit()) deliver(deltaFrame());
    for (int i = 0; i < drops; ++i) streamer.emitVideoBuffer(capturedPicture(), 1s);
    // The newest number settles all frames at once. This also feeds a sample into the smoothed
    // round trip, which play() overwrites afterwards.
    ack(phone, peer->frameSequence);
  }
  // Plays one second ending in the adaptation tick; returns the phone's "screenStats" of it.
  json play(Phone& phone, const Second& second) {
    dropAtTheGate(phone, second.drops);
    advanceSeconds(0.5);  // the still screen's re-encode falls here, before the tick
    // Written after the acknowledgement and shortly before the tick, so the tick sees exactly the
    // value from the table.
    peerOf(*phone.connection)->smoothedRTT = second.rttMs;
    // From here on just the tick's own calls are recorded; the key frame of the still screen's
    // re-encode is already behind.
    videoEncoder.clearCalls();
    streamer.clearCalls();
    const auto mark = phone.connection->sentMessages().size();
    advanceSeconds(0.5);
    const auto stats = statsSince(*phone.connection, mark);
    EXPECT_EQ(stats.size(), 1u);
    // With no message the caller gets an empty object, and its lookups fall back to values such as
    // -1 that fail the comparison instead of throwing.
    return stats.empty() ? json::object() : stats.back();
  }
  // The refresh rate limits the frame rate, so a watcher at 120 needs a display at 120 to reach
  // it.
  void useDisplayAt(double refreshRate) {
    displays.setDisplays({DisplayInfo{.id = 1,
                                      .name = {},
                                      .bounds = {0, 0, 1920, 1080},
                                      .refreshRate = refreshRate,
                                      .isMain = true}});
    host->refreshDesktopFacts();
  }
};

TEST_F(VideoAdaptationTest, TheBitrateAndTheLadderFollowTheSlowestSeconds) {
  struct Case {
    const char* name;
    int fps;  // the watcher's and the display's rate
    int initialBitrate;
    std::vector<Second> seconds;
  };
  // A raise that falls due in a second with one or two drops, or with 100 ms or more, is put off
  // and not lost: 3,500,000 becomes 4,200,000 in the very next clean second. Trouble cuts at once:
  // 4,200,000 × 0.72 = 3,024,000. At the ceiling the target is reported unclamped: 14,400,000 ×
  // 1.2 gives 17280 while the encoder gets 16,000,000.
  const Case cases[] = {
      {"sustained trouble: x0.72 down to the floor, the ladder to 0.75 then 0.5, the target "
       "still reported below the floor",
       60, 3'500'000, troubleFrom3500k()},
      {"recovery from the floor at level 2: a raise every third clean second, level 1 after four "
       "seconds above 1,700,000",
       60, 3'500'000, concat(troubleFrom3500k(), recoveryFrom600k())},
      {"one or two drops are no trouble but block a raise; three are trouble",
       60,
       3'500'000,
       {{0, kCleanRtt, 3'500'000, 3500, 1.0},
        {0, kCleanRtt, 3'500'000, 3500, 1.0},
        {2, kCleanRtt, 3'500'000, 3500, 1.0},
        {0, kCleanRtt, 4'200'000, 4200, 1.0},
        {0, kCleanRtt, 4'200'000, 4200, 1.0},
        {0, kCleanRtt, 4'200'000, 4200, 1.0},
        {1, kCleanRtt, 4'200'000, 4200, 1.0},
        {3, kCleanRtt, 3'024'000, 3024, 1.0}}},
      {"a round trip of exactly 180 ms is no trouble, exactly 100 ms blocks a raise",
       60,
       3'500'000,
       {{0, 180, 3'500'000, 3500, 1.0},
        {0, 180, 3'500'000, 3500, 1.0},
        {0, 100, 3'500'000, 3500, 1.0},
        {0, 100, 3'500'000, 3500, 1.0},
        {0, 99.9, 4'200'000, 4200, 1.0},
        {0, 180.1, 3'024'000, 3024, 1.0}}},
      {"a clean raise at 12,000,000 targets 14,400,000 and the encoder stays at its ceiling",
       60,
       12'000'000,
       {{0, kCleanRtt, 12'000'000, 12000, 1.0},
        {0, kCleanRtt, 12'000'000, 12000, 1.0},
        {0, kCleanRtt, 12'000'000, 14400, 1.0}}},
      {"above 60 frames/s the ceiling is 16,000,000",
       120,
       12'000'000,
       {{0, kCleanRtt, 12'000'000, 12000, 1.0},
        {0, kCleanRtt, 12'000'000, 12000, 1.0},
        {0, kCleanRtt, 14'400'000, 14400, 1.0},
        {0, kCleanRtt, 14'400'000, 14400, 1.0},
        {0, kCleanRtt, 14'400'000, 14400, 1.0},
        {0, kCleanRtt, 16'000'000, 17280, 1.0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    useDisplayAt(c.fps);
    auto phone = videoWatcher({"h264"}, c.fps);
    // Set after the join, so the case starts from this bitrate whatever the join chose.
    videoEncoder.setBitrate(c.initialBitrate);
    // The scale after the previous second; a row with another value means that the ladder moved in
    // that second.
    double scale = 1.0;
    for (std::size_t i = 0; i < c.seconds.size(); ++i) {
      const Second& second = c.seconds[i];
      SCOPED_TRACE("second " + std::to_string(i + 1));
      const json stats = play(phone, second);
      EXPECT_EQ(videoEncoder.bitrate(), second.bitrate);
      EXPECT_EQ(stats.value("targetKbps", -1), second.targetKbps);
      EXPECT_EQ(stats.value("scale", -1.0), second.scale);
      EXPECT_EQ(stats.value("dropped", -1), second.drops);
      EXPECT_EQ(stats.value("targetFps", -1), c.fps);
      // A step must bring exactly one scale change and one key frame request, and a second without
      // a step neither. The scales 1, 0.75 and 0.5 are exact as doubles, so comparing them
      // directly works.
      const bool stepped = second.scale != scale;
      EXPECT_EQ(streamer.count("setQualityScale"), stepped ? 1u : 0u);
      EXPECT_EQ(videoEncoder.count("requestKeyFrame"), stepped ? 1u : 0u);
      if (stepped) {
        EXPECT_EQ(streamer.calls().back(),
                  "setQualityScale(" + describeArgument(second.scale) + ")");
      }
      scale = second.scale;
    }
    // The last video watcher leaving restores the full size; the bitrate stays.
    const int bitrate = videoEncoder.bitrate();
    // Cleared so that the restored scale below can only come from the stop. It is expected even in
    // cases that never left full size.
    streamer.clearCalls();
    send(phone, {{"type", "screenStop"}});
    EXPECT_EQ(video().adaptation().ladder().level, 0);
    EXPECT_THAT(streamer.calls(), ::testing::Contains("setQualityScale(1)"));
    EXPECT_EQ(videoEncoder.bitrate(), bitrate);
    phone.connection->cancel();
    // Gives the host a tick without this phone before the next case adds its own.
    advanceSeconds(1);
  }
}

TEST_F(VideoAdaptationTest, TheGateLimitCoversTheLongestRoundTripAtTheFrameRate) {
  struct Case {
    int fps;
    double rttMs;
    int limit;
  };
  // The limit is the number of frames sent during one round trip, rounded up, plus 3. At 60
  // frames/s and 100 ms that is 6 + 3 = 9; at 30 and 10 ms, 0.3 rounds up to 1 and gives 4. The
  // row at 120 expects 24 where this sum would be 25, so the sum alone does not decide there.
  const Case cases[] = {{60, 0, 3}, {60, 100, 9}, {120, 180, 24}, {30, 10, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.fps) + " frames/s, " + std::to_string(c.rttMs) + " ms");
    useDisplayAt(c.fps);
    auto phone = videoWatcher({"h264"}, c.fps);
    auto idle = videoWatcher({"h264"}, c.fps);  // no sample yet: counts 0, the longest decides
    peerOf(*phone.connection)->smoothedRTT = c.rttMs;
    // The limit is worked out anew at the tick, not when the round trip changes.
    advanceSeconds(1);
    EXPECT_EQ(video().gateLimit(), c.limit);
    phone.connection->cancel();
    idle.connection->cancel();
    advanceSeconds(1);
  }
}

TEST_F(VideoAdaptationTest, EachWatcherHearsWhatWasSentToItSinceTheLastTick) {
  auto first = videoWatcher();
  advanceSeconds(1);  // the first tick clears nothing of interest
  deliver(keyFrame());
  deliver(deltaFrame());
  auto late = videoWatcher();  // waits for the next key frame
  deliver(deltaFrame());
  std::int64_t bytes = 0;
  for (const auto& frame : first.connection->sentBinaryFrames()) {
    // Whole messages are counted, with everything the frame writer puts around the picture data.
    bytes += static_cast<std::int64_t>(frame.size());
  }
  // Three frames were sent, so 2 stay in flight. The round trips are set after this because an
  // acknowledgement changes them.
  ack(first, 1);
  peerOf(*first.connection)->smoothedRTT = 12.5;
  peerOf(*late.connection)->smoothedRTT = 99.5;
  const auto firstMark = first.connection->sentMessages().size();
  const auto lateMark = late.connection->sentMessages().size();
  advanceSeconds(1);
  const auto a = statsSince(*first.connection, firstMark);
  const auto b = statsSince(*late.connection, lateMark);
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(a[0]["sentFps"], 3);
  EXPECT_EQ(a[0]["sentKbps"], bytes * 8 / 1000);
  EXPECT_EQ(a[0]["inFlight"], 2);
  EXPECT_EQ(a[0]["rttMs"], 13) << "halves away from zero";
  // The late phone never got its key frame, so its counters are zero although the stream was
  // running. Its round trip is reported all the same.
  EXPECT_EQ(b[0]["sentFps"], 0);
  EXPECT_EQ(b[0]["sentKbps"], 0);
  EXPECT_EQ(b[0]["inFlight"], 0);
  EXPECT_EQ(b[0]["rttMs"], 100);
  for (const auto& stats : {a[0], b[0]}) {
    EXPECT_EQ(stats.size(), 9u) << stats.dump();
    for (const auto& [member, value] : stats.items()) {
      if (member == "type") continue;
      // The scale has to stay a floating-point number in the JSON even when it is 1.0; the other
      // values are integers.
      EXPECT_TRUE(member == "scale" ? value.is_number_float() : value.is_number_integer())
          << member;
    }
  }

  const auto again = first.connection->sentMessages().size();
  advanceSeconds(1);
  const auto next = statsSince(*first.connection, again);
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0]["sentFps"], 0) << "the counters start again after each message";
  EXPECT_EQ(next[0]["sentKbps"], 0);
}

TEST_F(VideoAdaptationTest, StillWatchersGetNoStatisticsAndChangeNothingButTheCleanCount) {
  auto moving = videoWatcher();
  auto still = stillWatcher();
  // Two ticks with a video watcher and no trouble give two clean seconds.
  advanceSeconds(2);
  EXPECT_EQ(video().adaptation().cleanSeconds(), 2);
  send(moving, {{"type", "screenStop"}});
  // Read after the last video watcher stopped, so a later change could only come from the still
  // watcher.
  const int limit = video().gateLimit();
  videoEncoder.clearCalls();
  streamer.clearCalls();
  const auto mark = still.connection->sentMessages().size();
  // This round trip would cut the bitrate within a second if still watchers counted.
  peerOf(*still.connection)->smoothedRTT = kTroubleRtt;
  advanceSeconds(3);
  EXPECT_EQ(video().adaptation().cleanSeconds(), 0);
  EXPECT_TRUE(statsSince(*still.connection, mark).empty());
  EXPECT_EQ(videoEncoder.count("setBitrate"), 0u);
  EXPECT_EQ(streamer.count("setQualityScale"), 0u);
  EXPECT_EQ(video().gateLimit(), limit);
}

}  // namespace
}  // namespace tovrane::test
