/*
 * Builds the smallest frames and phones the video tests need. A phone is authenticated first and
 * then becomes a watcher through its "screenStart" message, the same way for video and stills.
 */
#include "unit/host/video_watcher_fixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace tovrane::test {

ScreenVideoEncoder::Output keyFrame() {
  // The first four bytes hold the length of the two bytes that follow, so a change to the data
  // must keep both in step.
  return {.avcc = {0, 0, 0, 2, 0x65, 1}, .keyFrame = true, .sps = {0x67}, .pps = {0x68}};
}

ScreenVideoEncoder::Output deltaFrame() { return {.avcc = {0, 0, 0, 2, 0x41, 1}}; }

PixelBuffer capturedPicture() {
  return PixelBuffer{
      .width = 640,
      .height = 360,
      .pixels = std::make_shared<std::vector<std::uint8_t>>(PixelBuffer::byteSize(640, 360))};
}

GateFixture::Phone VideoWatcherFixture::videoWatcher(nlohmann::json codecs, int fps) {
  auto phone = authenticatedPhone();
  send(phone, {{"type", "screenStart"}, {"frameAck", true}, {"video", codecs}, {"fps", fps}});
  return phone;
}

GateFixture::Phone VideoWatcherFixture::stillWatcher() {
  auto phone = authenticatedPhone();
  send(phone, {{"type", "screenStart"}});
  return phone;
}

std::vector<ReceivedVideoFrame> VideoWatcherFixture::framesOf(const Phone& phone) {
  std::vector<ReceivedVideoFrame> frames;
  for (const auto& bytes : phone.connection->sentBinaryFrames()) {
    auto frame = parseVideoFrame(bytes);
    // An unreadable frame fails the test and is left out of the result.
    EXPECT_TRUE(frame);
    if (frame) frames.push_back(*frame);
  }
  return frames;
}

void VideoWatcherFixture::deliver(const ScreenVideoEncoder::Output& output) {
  videoEncoder.emitOutput(output);
  // The output reaches the phones only once the host queue has run, so checks can follow directly.
  runUntilIdle();
}

void VideoWatcherFixture::ack(Phone& phone, std::int64_t sequence) {
  send(phone, {{"type", "screenAck"}, {"sequence", sequence}});
}

}  // namespace tovrane::test
