/*
 * Plays a phone that watches the screen and records what the host sends. start connects and asks
 * for video, after which the test has to call poll repeatedly, since reading and acknowledging
 * happen there and not on a thread of their own. A message is sorted by kind into the lists that
 * the accessors expose, and a parsed video frame also queues an acknowledgement that sendDueAcks
 * sends once its time has come.
 */
#include "support/video_watcher.h"

#include <time.h>

#include "support/big_endian_reader.h"
#include "support/greeted_phone.h"
#include "support/running_app.h"

namespace tovrane::test {

namespace {

std::chrono::nanoseconds monotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The whole frame as the host wrote it: the phone's reader hands over the body only.
std::string wholeFrame(const TestPhone::BinaryFrame& frame) {
  // Puts back the 6 header bytes that parseVideoFrame expects: tag 1 with a body of 300 bytes
  // gives 00 01 00 00 01 2C.
  std::string bytes{static_cast<char>(frame.tag >> 8), static_cast<char>(frame.tag & 0xFF)};
  const auto size = static_cast<std::uint32_t>(frame.body.size());
  for (int shift = 24; shift >= 0; shift -= 8) {
    bytes.push_back(static_cast<char>((size >> shift) & 0xFF));
  }
  return bytes + frame.body;
}

}  // namespace

std::unique_ptr<VideoWatcher> VideoWatcher::start(const SeededDevice& device,
                                                  const nlohmann::json& codecs, int fps,
                                                  int receiveBuffer) {
  auto phone = greetedPhone(kAppPort, device, nullptr, TestPhone::kDefaultTimeout, receiveBuffer);
  if (!phone) return nullptr;
  if (!phone->sendCommand(
          {{"type", "screenStart"}, {"frameAck", true}, {"video", codecs}, {"fps", fps}})) {
    return nullptr;
  }
  // The constructor is private, which rules out std::make_unique.
  return std::unique_ptr<VideoWatcher>(new VideoWatcher(std::move(phone)));
}

bool VideoWatcher::poll(std::chrono::milliseconds wait) {
  sendDueAcks();
  auto received = phone_->readMessage(wait);
  if (!received) {
    // An acknowledgement may have come due while the read waited.
    sendDueAcks();
    return false;
  }
  const auto arrival = monotonicNow();
  if (received->json) {
    messages_.push_back(*received->json);
    if (received->json->value("type", "") == "screenStats") statistics_.push_back(*received->json);
  }
  if (received->frame && received->frame->tag == 2) {
    keepAudio(received->frame->body, arrival);
    return true;
  }
  // Other tags are dropped, but something did arrive, so the result is still true.
  if (!received->frame || received->frame->tag != 1) return true;
  auto frame = parseVideoFrame(wholeFrame(*received->frame));
  EXPECT_TRUE(frame) << "a video frame that does not parse";
  if (!frame) return true;
  // The due time counts from the arrival, so with a delay of 0 the sendDueAcks below already sends
  // it.
  if (ackDelay_) pendingAcks_.push_back({arrival + *ackDelay_, frame->sequence});
  frames_.push_back(std::move(*frame));
  // Grows together with frames_, so the same index in both means the same frame.
  arrivals_.push_back(arrival);
  sendDueAcks();
  return true;
}

void VideoWatcher::keepAudio(const std::string& body, std::chrono::nanoseconds arrival) {
  // The audio body: its number, its presentation time and at least one byte of AAC.
  EXPECT_GT(body.size(), 8u) << "an audio frame without sound";
  if (body.size() <= 8) return;
  audioFrames_.push_back({.sequence = readBigEndian(body, 0, 4),
                          .presentationMs = readBigEndian(body, 4, 4),
                          .accessUnit = std::vector<std::uint8_t>(body.begin() + 8, body.end()),
                          .arrival = arrival,
                          .messagesBefore = messages_.size()});
}

void VideoWatcher::sendDueAcks() {
  const auto now = monotonicNow();
  // Looks at the front alone, so acknowledgements leave in the order the frames arrived.
  while (!pendingAcks_.empty() && pendingAcks_.front().due <= now) {
    phone_->sendCommand({{"type", "screenAck"}, {"sequence", pendingAcks_.front().sequence}});
    pendingAcks_.pop_front();
  }
}

}  // namespace tovrane::test
