#include "stream/aac_screen_audio_encoder.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "support/adts.h"
#include "support/tone_frequency.h"

namespace tovrane {
namespace {

using Packet = ScreenAudioEncoder::Packet;

// Interleaved samples at the rate with a tone on the channels that `toned` marks; the others
// stay silent.
AudioSampleBuffer tone(int sampleRate, int channels, std::size_t frames, std::size_t startFrame,
                       std::vector<bool> toned, double frequency = 440) {
  AudioSampleBuffer buffer{.sampleRate = sampleRate, .channelCount = channels};
  buffer.samples.resize(frames * static_cast<std::size_t>(channels));
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(startFrame + i) / sampleRate;
    const float value = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * frequency * t));
    for (int channel = 0; channel < channels; ++channel) {
      buffer.samples[i * channels + channel] = toned[channel] ? value : 0.0f;
    }
  }
  return buffer;
}

class AacScreenAudioEncoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    encoder_.setOnPacket([this](const Packet& packet) { packets_.push_back(packet); });
  }

  // Sound in slices of 10 ms of its own rate, `seconds` long.
  void feed(int sampleRate, int channels, double seconds, std::vector<bool> toned) {
    const std::size_t slice = static_cast<std::size_t>(sampleRate / 100);
    const auto total = static_cast<std::size_t>(seconds * sampleRate);
    for (std::size_t start = 0; start < total; start += slice) {
      encoder_.encode(tone(sampleRate, channels, slice, start, toned));
    }
  }

  std::vector<std::uint32_t> times() const {
    std::vector<std::uint32_t> out;
    for (const auto& packet : packets_) out.push_back(packet.presentationMs);
    return out;
  }

  // The packets decoded by FFmpeg's AAC decoder, one vector per channel.
  std::array<std::vector<float>, 2> decode() const {
    std::array<std::vector<float>, 2> channels;
    const AVCodec* aac = avcodec_find_decoder(AV_CODEC_ID_AAC);
    AVCodecContext* decoder = avcodec_alloc_context3(aac);
    EXPECT_EQ(avcodec_open2(decoder, aac, nullptr), 0);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    for (const auto& encoded : packets_) {
      auto adts = test::adtsFrame(encoded.data);
      EXPECT_EQ(av_new_packet(packet, static_cast<int>(adts.size())), 0);
      std::copy(adts.begin(), adts.end(), packet->data);
      EXPECT_EQ(avcodec_send_packet(decoder, packet), 0);
      av_packet_unref(packet);
      while (avcodec_receive_frame(decoder, frame) == 0) {
        EXPECT_EQ(frame->format, AV_SAMPLE_FMT_FLTP);
        EXPECT_EQ(frame->ch_layout.nb_channels, 2);
        for (int c = 0; c < 2; ++c) {
          const auto* plane = reinterpret_cast<const float*>(frame->data[c]);
          channels[c].insert(channels[c].end(), plane, plane + frame->nb_samples);
        }
      }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    return channels;
  }

  AacScreenAudioEncoder encoder_;
  std::vector<Packet> packets_;
};

TEST_F(AacScreenAudioEncoderTest, StampsPacketsFromItsOwnCountAndRestartsAtZeroAfterReset) {
  feed(48'000, 2, 0.2, {true, true});
  ASSERT_GE(packets_.size(), 5u);
  auto stamps = times();
  stamps.resize(5);
  EXPECT_EQ(stamps, (std::vector<std::uint32_t>{0, 21, 42, 64, 85}));
  for (const auto& packet : packets_) {
    ASSERT_FALSE(packet.data.empty());
    // Raw access units: no ADTS sync word in front.
    EXPECT_FALSE(packet.data.size() > 1 && packet.data[0] == 0xFF &&
                 (packet.data[1] & 0xF0) == 0xF0);
  }

  encoder_.reset();
  EXPECT_EQ(encoder_.pendingFrames(), 0u);
  packets_.clear();
  feed(48'000, 2, 0.1, {true, true});
  ASSERT_GE(packets_.size(), 2u);
  EXPECT_EQ(packets_[0].presentationMs, 0u);
  EXPECT_EQ(packets_[1].presentationMs, 21u);
}

TEST_F(AacScreenAudioEncoderTest, DropsTheOldestSlicesBeyondOneSecond) {
  // One slice longer than a second goes whole, though nothing older waits.
  encoder_.encode(tone(48'000, 2, 48'001, 0, {true, true}));
  EXPECT_TRUE(packets_.empty());
  EXPECT_EQ(encoder_.pendingFrames(), 0u);

  // 1,000 frames wait; 47,001 more make 48,001: the older 1,000 go, the rest is encoded down to
  // the part of a packet that remains.
  encoder_.encode(tone(48'000, 2, 1'000, 0, {true, true}));
  EXPECT_EQ(encoder_.pendingFrames(), 1'000u);
  encoder_.encode(tone(48'000, 2, 47'001, 0, {true, true}));
  EXPECT_EQ(encoder_.pendingFrames(), 47'001u % 1'024);
  // One packet of encoder delay.
  EXPECT_EQ(packets_.size(), 47'001u / 1'024 - 1);
}

TEST_F(AacScreenAudioEncoderTest, IgnoresSlicesWithoutSamplesOrWithAnImpossibleFormat) {
  for (const auto& buffer : std::vector<AudioSampleBuffer>{
           {.sampleRate = 48'000, .channelCount = 2, .samples = {}},
           {.sampleRate = 0, .channelCount = 2, .samples = std::vector<float>(2'048)},
           {.sampleRate = 48'000, .channelCount = 0, .samples = std::vector<float>(2'048)},
       }) {
    encoder_.encode(buffer);
    EXPECT_EQ(encoder_.pendingFrames(), 0u);
  }
  EXPECT_TRUE(packets_.empty());
}

// The decoded sound keeps the tone's pitch and channel, whatever rate and channel count the
// recording had.
TEST_F(AacScreenAudioEncoderTest, ConvertsEveryInputFormatToTheSameTone) {
  struct Case {
    int sampleRate;
    int channels;
    std::vector<bool> toned;
    std::array<bool, 2> heard;
  };
  for (const auto& [sampleRate, channels, toned, heard] : std::vector<Case>{
           {48'000, 2, {true, false}, {true, false}},
           {48'000, 2, {false, true}, {false, true}},
           {44'100, 2, {true, false}, {true, false}},
           {96'000, 2, {false, true}, {false, true}},
           {48'000, 1, {true}, {true, true}},
           {44'100, 1, {true}, {true, true}},
       }) {
    SCOPED_TRACE(testing::Message() << sampleRate << " Hz, " << channels << " channels");
    encoder_.reset();
    packets_.clear();
    feed(sampleRate, channels, 1.0, toned);
    // About a second of packets, less the converter's and encoder's delay.
    EXPECT_NEAR(static_cast<double>(packets_.size()), 48'000.0 / 1'024, 3);
    const auto decoded = decode();
    for (int c = 0; c < 2; ++c) {
      // The middle half: away from the encoder's start-up.
      const auto& all = decoded[c];
      ASSERT_GT(all.size(), 40'000u);
      const std::vector<float> middle(all.begin() + all.size() / 4, all.end() - all.size() / 4);
      if (heard[c]) {
        EXPECT_NEAR(test::toneFrequency(middle, 48'000), 440, 4.4) << "channel " << c;
        EXPECT_GT(test::rms(middle), 0.2) << "channel " << c;
      } else {
        EXPECT_LT(test::rms(middle), 0.02) << "channel " << c;
      }
    }
  }
}

}  // namespace
}  // namespace tovrane
