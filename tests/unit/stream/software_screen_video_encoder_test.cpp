/*
 * Tests SoftwareScreenVideoEncoder against fake sessions, so no codec library takes part. The
 * fixture gives the encoder a factory that opens a FakeSession, and the sessions, the factory and
 * the two callbacks all write to one SessionJournal under its mutex. A test submits frames, waits
 * on the journal's condition variable and compares what was opened, encoded, closed and delivered.
 * Knobs in the journal make opening or encoding fail, or hold a frame inside the session. The
 * tests need encode() to return before the session has finished, because a held frame is released
 * by the same test thread.
 */
#include "stream/software_screen_video_encoder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tovrane {
namespace {

using namespace std::chrono_literals;
using Codec = ScreenVideoEncoder::Codec;

// What the fake sessions saw and did, shared with the test under one lock.
struct SessionJournal {
  // Recorded when the session receives the frame, so frames that then fail or whose output is
  // discarded are listed too.
  struct Encoded {
    int session;
    int width;
    std::int64_t pts;
    bool key;
  };
  std::mutex mutex;
  std::condition_variable changed;
  // Failed attempts are listed as well, so session n has its settings at index n - 1 and a failed
  // open uses up a number.
  std::vector<EncoderSessionSettings> opened;
  std::vector<Encoded> encoded;
  std::vector<int> bitrates;  // setBitrate calls on live sessions
  std::vector<int> closed;    // sessions closed, by number
  // Filled by the encoder's output callback, later than the matching entry in encoded. A test that
  // reads it first waits for the size it expects.
  std::vector<ScreenVideoEncoder::Output> outputs;
  std::vector<std::string> failures;
  // Knobs.
  int openStatus = 0;
  // A negative value is returned from encode() after the frame has been recorded; otherwise
  // encode() succeeds with 0.
  int encodeStatus = 0;
  bool holdEncodes = false;

  template <class Predicate>
  bool waitFor(Predicate predicate) {
    // The predicate runs with the mutex held, so it must read the journal's fields directly. A
    // predicate calling encoded() would lock the same non-recursive mutex again.
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, predicate);
  }
  void release() {
    {
      std::lock_guard lock(mutex);
      holdEncodes = false;
    }
    changed.notify_all();
  }
};

// Stands in for a library session. It refers to the journal without owning it, so the journal must
// outlive every session.
class FakeSession final : public EncoderSession {
 public:
  FakeSession(SessionJournal& journal, int number) : journal_(journal), number_(number) {}
  ~FakeSession() override {
    // Takes the journal's lock, so a session must not be destroyed by a thread that already holds
    // it.
    std::lock_guard lock(journal_.mutex);
    journal_.closed.push_back(number_);
    journal_.changed.notify_all();
  }

  int encode(const PixelBuffer& picture, std::int64_t pts, bool key,
             ScreenVideoEncoder::Output& output) override {
    std::unique_lock lock(journal_.mutex);
    journal_.encoded.push_back({number_, picture.width, pts, key});
    // Announced before the hold below, which lets encodeAndWait() return while the frame is still
    // inside the session.
    journal_.changed.notify_all();
    // The wait gives up the mutex while it blocks, so the test can still read the journal and call
    // release(). With holdEncodes false it passes at once and the lock is never dropped.
    journal_.changed.wait(lock, [&] { return !journal_.holdEncodes; });
    if (journal_.encodeStatus < 0) return journal_.encodeStatus;
    output.keyFrame = key;
    // A four-byte length of 1 followed by one byte, which differs between key frames and other
    // frames.
    output.avcc = {0, 0, 0, 1, static_cast<std::uint8_t>(key ? 0x65 : 0x41)};
    if (key) {
      output.sps = {0x67};
      output.pps = {0x68};
    }
    return 0;
  }
  void setBitrate(int bitsPerSecond) override {
    // Nobody is notified here. A test sees the new rate by waiting for a later frame, which works
    // because the encoder applies the rate before encoding that frame.
    std::lock_guard lock(journal_.mutex);
    journal_.bitrates.push_back(bitsPerSecond);
  }

 private:
  SessionJournal& journal_;
  const int number_;
};

PixelBuffer picture(int width = 64, int height = 32) {
  auto pixels = std::make_shared<std::vector<std::uint8_t>>(PixelBuffer::byteSize(width, height));
  return PixelBuffer{.width = width, .height = height, .pixels = std::move(pixels)};
}

class SoftwareScreenVideoEncoderTest : public ::testing::Test {
 protected:
  SoftwareScreenVideoEncoderTest()
      : encoder_([this](const EncoderSessionSettings& settings,
                        int& status) -> std::unique_ptr<EncoderSession> {
          std::lock_guard lock(journal_.mutex);
          status = journal_.openStatus;
          // Recorded before the status check, so a refused open still counts as an attempt.
          journal_.opened.push_back(settings);
          if (status < 0) return nullptr;
          // The journal's mutex is held here, so FakeSession's constructor must not lock it. The
          // number is the count of attempts so far, starting at 1.
          return std::make_unique<FakeSession>(journal_, static_cast<int>(journal_.opened.size()));
        }) {
    encoder_.setOnOutput([this](const ScreenVideoEncoder::Output& output) {
      std::lock_guard lock(journal_.mutex);
      journal_.outputs.push_back(output);
      journal_.changed.notify_all();
    });
    encoder_.setOnFailure([this](const std::string& failure) {
      std::lock_guard lock(journal_.mutex);
      journal_.failures.push_back(failure);
      journal_.changed.notify_all();
    });
  }

  // Encodes one frame and waits until the fake session has seen it.
  void encodeAndWait(std::chrono::milliseconds pts, const PixelBuffer& frame = picture()) {
    std::size_t seen;
    {
      std::lock_guard lock(journal_.mutex);
      // Failures count too, because a session that cannot be opened never records a frame and the
      // wait would run into its 10 s limit. A frame that fails inside encode() ends the wait
      // already when it is recorded, before its failure is reported.
      seen = journal_.encoded.size() + journal_.failures.size();
    }
    encoder_.encode(frame, pts);
    ASSERT_TRUE(journal_.waitFor(
        [&] { return journal_.encoded.size() + journal_.failures.size() > seen; }));
  }
  std::vector<SessionJournal::Encoded> encoded() {
    std::lock_guard lock(journal_.mutex);
    return journal_.encoded;
  }
  // Needs at least one recorded frame, since back() on an empty vector is undefined.
  SessionJournal::Encoded lastEncoded() { return encoded().back(); }
  std::size_t outputCount() {
    std::lock_guard lock(journal_.mutex);
    return journal_.outputs.size();
  }

  // Declared before encoder_ so that it is destroyed after it. Sessions closed while the encoder
  // is destroyed still write to the journal.
  SessionJournal journal_;
  SoftwareScreenVideoEncoder encoder_;
};

// The three seconds are measured in frame timestamps, as the test never sleeps. They restart at
// the requested key frame: 3,199 ms is over three seconds after the first frame but only 2,999 ms
// after the one at 200 ms.
TEST_F(SoftwareScreenVideoEncoderTest, KeyFramesOnFirstFrameOnRequestAndAfterThreeSeconds) {
  struct Step {
    std::chrono::milliseconds pts;
    bool requestKey;
    bool key;
  };
  const Step steps[] = {
      {0ms, false, true},       // a new session starts with a key frame
      {100ms, false, false},    //
      {200ms, true, true},      // requested
      {3'199ms, false, false},  // 2.999 s after the last key frame
      {3'200ms, false, true},   // 3.0 s: due
      {3'300ms, false, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.pts.count());
    if (step.requestKey) encoder_.requestKeyFrame();
    encodeAndWait(step.pts);
    EXPECT_EQ(lastEncoded().key, step.key);
    EXPECT_EQ(lastEncoded().session, 1);
  }
  // A frame is recorded before its output is delivered, so the last output may still be on its way
  // here.
  ASSERT_TRUE(journal_.waitFor([&] { return journal_.outputs.size() == std::size(steps); }));
  // Locked only now, because the helpers used above lock the same mutex themselves.
  std::lock_guard lock(journal_.mutex);
  EXPECT_EQ(journal_.outputs[1].presentationMs, 100u);
  EXPECT_TRUE(journal_.outputs[1].sps.empty());
  EXPECT_EQ(journal_.outputs[2].sps, std::vector<std::uint8_t>{0x67});
}

// With 10 ms held in the session, 20 ms waits and 30 ms takes its place. Only 10 and 30 reach the
// session, giving two outputs.
TEST_F(SoftwareScreenVideoEncoderTest, ANewerFrameReplacesOneStillWaiting) {
  journal_.holdEncodes = true;
  encodeAndWait(10ms);  // held inside the session
  encoder_.encode(picture(), 20ms);
  encoder_.encode(picture(), 30ms);
  journal_.release();
  ASSERT_TRUE(journal_.waitFor([&] { return journal_.outputs.size() == 2; }));
  const auto frames = encoded();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[1].pts, 30);
}

TEST_F(SoftwareScreenVideoEncoderTest, InvalidateDiscardsTheFrameInFlightAndOpensANewSession) {
  encodeAndWait(0ms);
  ASSERT_TRUE(journal_.waitFor([&] { return journal_.outputs.size() == 1; }));
  {
    std::lock_guard lock(journal_.mutex);
    // Set once the first output has arrived, so only the 10 ms frame is held and the output counts
    // below are unambiguous.
    journal_.holdEncodes = true;
  }
  encodeAndWait(10ms);
  // Called while the 10 ms frame is still inside session 1. Its output must not appear after the
  // release, so the second output is the 20 ms frame from session 2.
  encoder_.invalidate();
  journal_.release();
  encodeAndWait(20ms);
  ASSERT_TRUE(journal_.waitFor([&] { return journal_.outputs.size() == 2; }));
  EXPECT_EQ(lastEncoded().session, 2);
  EXPECT_TRUE(lastEncoded().key);
  std::lock_guard lock(journal_.mutex);
  EXPECT_EQ(journal_.outputs.back().presentationMs, 20u);
}

TEST_F(SoftwareScreenVideoEncoderTest, SessionFollowsSizeCodecAndFrameRate) {
  encodeAndWait(0ms);
  encodeAndWait(10ms);
  EXPECT_EQ(lastEncoded().session, 1);
  encodeAndWait(20ms, picture(128, 64));
  EXPECT_EQ(lastEncoded().session, 2);
  EXPECT_TRUE(lastEncoded().key);
  // The result tells whether the codec changed, hence false for the repeat. The test calls
  // invalidate() itself before it expects session 3.
  EXPECT_TRUE(encoder_.replaceCodec(Codec::hevc));
  EXPECT_FALSE(encoder_.replaceCodec(Codec::hevc));
  encoder_.invalidate();
  encodeAndWait(30ms, picture(128, 64));
  EXPECT_EQ(lastEncoded().session, 3);
  encoder_.setFrameRate(30);
  encodeAndWait(40ms, picture(128, 64));
  EXPECT_EQ(lastEncoded().session, 4);
  encoder_.setFrameRate(30);
  encodeAndWait(50ms, picture(128, 64));
  EXPECT_EQ(lastEncoded().session, 4);
  std::lock_guard lock(journal_.mutex);
  // Index 2 is session 3, the first opened after the codec change.
  EXPECT_EQ(journal_.opened[2].codec, Codec::hevc);
  EXPECT_EQ(journal_.opened[3].frameRate, 30);
  EXPECT_EQ(journal_.opened[3].width, 128);
}

TEST_F(SoftwareScreenVideoEncoderTest, BitrateAndFrameRateLimits) {
  struct Case {
    const char* name;
    int frameRate;
    int requested;
    int stored;
  };
  const Case cases[] = {
      {"0 at 60 frames/s", 60, 0, 600'000},
      {"20,000,000 at 60 frames/s", 60, 20'000'000, 12'000'000},
      {"20,000,000 at 120 frames/s", 120, 20'000'000, 16'000'000},
      {"in range", 60, 4'000'000, 4'000'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rate comes first because the bitrate ceiling depends on it: 12,000,000 at 60 frames/s
    // and 16,000,000 at 120.
    encoder_.setFrameRate(c.frameRate);
    encoder_.setBitrate(c.requested);
    EXPECT_EQ(encoder_.bitrate(), c.stored);
  }
  encoder_.setFrameRate(5);
  EXPECT_EQ(encoder_.frameRate(), 10);
  encoder_.setFrameRate(240);
  EXPECT_EQ(encoder_.frameRate(), 120);
  // The frame rate is 120 here, limited from 240, so 16,000,000 is kept. Going down to 60 must
  // then cut the stored bitrate to 12,000,000 without another setBitrate() call.
  encoder_.setBitrate(16'000'000);
  encoder_.setFrameRate(60);
  EXPECT_EQ(encoder_.bitrate(), 12'000'000);
}

TEST_F(SoftwareScreenVideoEncoderTest, ANewRateMovesTheLiveSessionWithoutAKeyFrame) {
  encodeAndWait(0ms);
  encoder_.setBitrate(2'000'000);
  encoder_.setBitrate(2'000'000);  // unchanged: nothing to apply
  encodeAndWait(10ms);
  encoder_.setBitrate(1'000'000);
  encodeAndWait(20ms);
  const auto frames = encoded();
  ASSERT_EQ(frames.size(), 3u);
  for (const auto& frame : frames) EXPECT_EQ(frame.session, 1);
  EXPECT_FALSE(frames[1].key);
  EXPECT_FALSE(frames[2].key);
  std::lock_guard lock(journal_.mutex);
  EXPECT_EQ(journal_.opened.size(), 1u);
  EXPECT_EQ(journal_.bitrates, (std::vector<int>{2'000'000, 1'000'000}));
}

TEST_F(SoftwareScreenVideoEncoderTest, InvalidateClosesTheSessionWithoutWaitingForAFrame) {
  encodeAndWait(0ms);
  encoder_.invalidate();
  // No frame is submitted between invalidate() and this wait, so the close cannot depend on the
  // next frame arriving.
  ASSERT_TRUE(journal_.waitFor([&] { return journal_.closed == std::vector<int>{1}; }))
      << "the session is closed while no frame comes";
  encodeAndWait(10ms);
  EXPECT_EQ(lastEncoded().session, 2);
  EXPECT_TRUE(lastEncoded().key);
}

TEST_F(SoftwareScreenVideoEncoderTest, LibraryErrorsDropTheSessionAndForceAKeyFrame) {
  journal_.openStatus = -3;
  encodeAndWait(0ms);
  journal_.openStatus = 0;
  encodeAndWait(10ms);
  // The failed open was attempt 1, so the first session that works is number 2.
  EXPECT_EQ(lastEncoded().session, 2);
  EXPECT_TRUE(lastEncoded().key);
  encodeAndWait(20ms);
  EXPECT_FALSE(lastEncoded().key);
  {
    std::lock_guard lock(journal_.mutex);
    journal_.encodeStatus = -5;
  }
  encodeAndWait(30ms);
  // encodeAndWait() may return before the failure is reported. Without this wait the late failure
  // could be taken for the arrival of the 40 ms frame.
  ASSERT_TRUE(journal_.waitFor([&] { return journal_.failures.size() == 2; }));
  {
    std::lock_guard lock(journal_.mutex);
    journal_.encodeStatus = 0;
  }
  encodeAndWait(40ms);
  EXPECT_EQ(lastEncoded().session, 3);
  EXPECT_TRUE(lastEncoded().key);
  std::lock_guard lock(journal_.mutex);
  EXPECT_EQ(journal_.failures, (std::vector<std::string>{"H.264 session -3", "H.264 encode -5"}));
}

}  // namespace
}  // namespace tovrane
