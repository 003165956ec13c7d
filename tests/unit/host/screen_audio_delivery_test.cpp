/*
 * Checks which phones receive an encoded audio packet, how the packets are numbered for each
 * phone, and when the encoder is reset. Packets enter at the fake encoder through emitPacket(),
 * and audioOf() decodes the bytes each phone's connection was given. Those bytes pile up over a
 * whole test, so later checks see earlier frames too. A phone loses sound while it lags, either in
 * video acknowledgements or in the age of its unsent data.
 */
#include "host/screen_audio_delivery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/big_endian_reader.h"
#include "unit/host/gate_fixture.h"

namespace tovrane::test {
namespace {

using nlohmann::json;

struct ReceivedAudioFrame {
  std::uint32_t sequence = 0;
  std::uint32_t presentationMs = 0;
  std::string accessUnit;
};

class ScreenAudioDeliveryTest : public GateFixture {
 protected:
  // The order matters: sound can be switched on only by a phone that already watches video, so
  // screenStart with h264 goes first.
  Phone listener() {
    auto phone = authenticatedPhone();
    send(phone, {{"type", "screenStart"}, {"frameAck", true}, {"video", {"h264"}}});
    setSound(phone, true);
    return phone;
  }
  void setSound(Phone& phone, bool enabled) {
    send(phone, {{"type", "screenAudio"}, {"enabled", enabled}});
  }
  void emitPacket(std::uint32_t presentationMs, std::vector<std::uint8_t> data = {0x21, 0x1A}) {
    audioEncoder.emitPacket({.data = std::move(data), .presentationMs = presentationMs});
    runUntilIdle();
  }
  // The video frames the phone got count as in flight until acknowledged.
  void sendVideoFrames(int count) {
    // The key frame counts towards the total, so the loop starts at 1: a count of 13 gives one key
    // frame and twelve others.
    videoEncoder.emitOutput({.avcc = {0, 0, 0, 1, 0x65}, .keyFrame = true, .sps = {1}, .pps = {2}});
    for (int i = 1; i < count; ++i) videoEncoder.emitOutput({.avcc = {0, 0, 0, 1, 0x41}});
    runUntilIdle();
  }
  // A frame starts with a 2-byte kind, 2 for audio, and a 4-byte length of all that follows these
  // 6 bytes. Then come the 4-byte number, the 4-byte time and the data from byte 14. A 3-byte
  // packet is thus 17 bytes long with a length of 11. Other kinds are skipped.
  static std::vector<ReceivedAudioFrame> audioOf(const Phone& phone) {
    std::vector<ReceivedAudioFrame> frames;
    for (const auto& bytes : phone.connection->sentBinaryFrames()) {
      if (readBigEndian(bytes, 0, 2) != 2) continue;
      EXPECT_EQ(readBigEndian(bytes, 2, 4), bytes.size() - 6);
      frames.push_back({readBigEndian(bytes, 6, 4), readBigEndian(bytes, 10, 4), bytes.substr(14)});
    }
    return frames;
  }
  static std::vector<std::uint32_t> sequencesOf(const Phone& phone) {
    std::vector<std::uint32_t> sequences;
    for (const auto& frame : audioOf(phone)) sequences.push_back(frame.sequence);
    return sequences;
  }
};

TEST_F(ScreenAudioDeliveryTest, PacketsGoOnlyToVideoWatchersThatListen) {
  // The three phones differ by one step each: the first has video and sound, the second never asks
  // for sound, and the third asks for it without watching video.
  auto listening = listener();
  auto silent = authenticatedPhone();
  send(silent, {{"type", "screenStart"}, {"frameAck", true}, {"video", {"h264"}}});
  auto stills = authenticatedPhone();
  send(stills, {{"type", "screenStart"}});
  // A still watcher cannot switch the sound on: no reply, no sound.
  setSound(stills, true);

  emitPacket(21, {0x21, 0x1A, 0x7F});
  const auto frames = audioOf(listening);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].sequence, 1u);
  EXPECT_EQ(frames[0].presentationMs, 21u);
  EXPECT_EQ(frames[0].accessUnit, std::string("\x21\x1A\x7F"));
  EXPECT_TRUE(audioOf(silent).empty());
  EXPECT_TRUE(audioOf(stills).empty());
  const auto types = stills.connection->sentTypes();
  EXPECT_EQ(std::count(types.begin(), types.end(), "screenAudioState"), 0);
}

TEST_F(ScreenAudioDeliveryTest, APhoneWithMoreThanTwelveVideoFramesInFlightMissesTheSound) {
  auto phone = listener();
  sendVideoFrames(13);
  emitPacket(0);
  EXPECT_TRUE(audioOf(phone).empty()) << "13 in flight";
  // Acknowledging one frame brings the phone from 13 to 12 in flight, which is within the limit.
  // The packet it then gets has number 1, so the missed one used no number.
  send(phone, {{"type", "screenAck"}, {"sequence", 1}});
  emitPacket(21);
  EXPECT_EQ(sequencesOf(phone), (std::vector<std::uint32_t>{1})) << "12 in flight";
}

TEST_F(ScreenAudioDeliveryTest, APhoneWhoseConnectionHoldsHalfASecondOfDataMissesTheSound) {
  using namespace std::chrono_literals;
  struct Case {
    SendBacklog backlog;
    bool heard;
  };
  // Age decides, not size: 900,000 bytes at 499 ms still let sound through, while 300 bytes at 500
  // ms stop it. Data already in the socket counts like data still queued.
  const Case cases[] = {
      {{}, true},
      {{.bytes = 900'000, .oldestAge = 499ms}, true},
      {{.bytes = 300, .oldestAge = 500ms}, false},
      {{.socketBytes = 300, .oldestAge = 500ms}, false},
      {{.bytes = 300, .oldestAge = 45s}, false},
  };
  auto phone = listener();
  auto reading = listener();
  for (const auto& [backlog, expected] : cases) {
    phone.connection->setSendBacklog(backlog);
    const auto before = audioOf(phone).size();
    emitPacket(0);
    EXPECT_EQ(audioOf(phone).size() > before, expected)
        << backlog.bytes << " bytes, oldest " << backlog.oldestAge.count() << " ns";
  }
  EXPECT_EQ(sequencesOf(phone), (std::vector<std::uint32_t>{1, 2}))
      << "a missed packet uses no number";
  EXPECT_EQ(audioOf(reading).size(), std::size(cases)) << "the other phone hears every packet";
  // Once its queue drains it hears the next packet.
  phone.connection->setSendBacklog({});
  emitPacket(21);
  EXPECT_EQ(sequencesOf(phone), (std::vector<std::uint32_t>{1, 2, 3}));
}

TEST_F(ScreenAudioDeliveryTest, APacketTooLargeForAFrameIsSkippedAndUsesItsNumber) {
  auto phone = listener();
  // The number and the time add 8 bytes to the length, so 16,376 bytes of data give 16,384, the
  // largest that passes. One byte more is dropped. Unlike a packet missed through lag, this one
  // uses its number, so the phone first sees 2.
  emitPacket(0, std::vector<std::uint8_t>(16'377, 0x21));
  emitPacket(21, std::vector<std::uint8_t>(16'376, 0x21));
  const auto frames = audioOf(phone);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].sequence, 2u);
  EXPECT_EQ(frames[0].accessUnit.size(), 16'376u);
}

TEST_F(ScreenAudioDeliveryTest, SoundOffAndOnRestartsTheNumbersAndTheEncoderWhenNobodyListens) {
  auto phone = listener();
  EXPECT_EQ(streamer.calls().back(), "setWantsAudio(true)");
  emitPacket(0);
  emitPacket(21);
  EXPECT_EQ(sequencesOf(phone), (std::vector<std::uint32_t>{1, 2}));

  audioEncoder.clearCalls();
  setSound(phone, false);
  EXPECT_EQ(audioEncoder.count("reset"), 1u);
  // The call is searched for in the whole list because it need not be the last one. Keeping one
  // copy makes begin() and end() belong to the same vector.
  const auto calls = streamer.calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "setWantsAudio(false)"), calls.end());
  emitPacket(42);
  EXPECT_EQ(sequencesOf(phone).size(), 2u) << "sound is off";

  setSound(phone, true);
  emitPacket(0);
  // The first two numbers are from before the pause; the new run starts again at 1.
  EXPECT_EQ(sequencesOf(phone), (std::vector<std::uint32_t>{1, 2, 1}));
}

TEST_F(ScreenAudioDeliveryTest, ASecondListenerKeepsTheEncoderRunning) {
  auto first = listener();
  auto second = listener();
  audioEncoder.clearCalls();
  setSound(first, false);
  EXPECT_EQ(audioEncoder.count("reset"), 0u) << "the second phone still listens";
  // Stopping the screen ends the sound as well, without a screenAudio message. This was the last
  // listener, so the encoder is reset now.
  send(second, {{"type", "screenStop"}});
  EXPECT_EQ(audioEncoder.count("reset"), 1u);
}

TEST_F(ScreenAudioDeliveryTest, CapturedSoundReachesTheEncoder) {
  auto phone = listener();
  // Sound enters at the capture here, while the other tests start at the encoder's output.
  streamer.emitAudio(AudioSampleBuffer{.samples = std::vector<float>(960)});
  EXPECT_EQ(audioEncoder.count("encode"), 1u);
}

TEST_F(ScreenAudioDeliveryTest, AFailedSendCancelsTheConnection) {
  auto phone = listener();
  phone.connection->failSends(true);
  emitPacket(0);
  // For sound a failed send ends the connection, whereas a failed still only counts as
  // acknowledged.
  EXPECT_TRUE(phone.connection->cancelled());
}

}  // namespace
}  // namespace tovrane::test
