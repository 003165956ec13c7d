#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "stream/screen_audio_encoder.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

namespace tovrane {

struct AvcodecFunctions;
struct FfmpegFunctions;

// The desktop's sound as AAC-LC, 48 kHz stereo, on FFmpeg's own "aac" encoder: one raw access
// unit per 1024 frames. Sound in any other rate or channel count goes through libswresample
// first. At most one second waits to be encoded; beyond it the oldest slices are dropped, so
// the sound never lags further behind. The codec opens at the first slice, so a host that never
// streams never loads libavcodec. Not thread-safe: the host calls it under its audio lock.
class AacScreenAudioEncoder final : public ScreenAudioEncoder {
 public:
  static constexpr int kSampleRate = 48'000;
  static constexpr int kChannels = 2;
  static constexpr int kFramesPerPacket = 1'024;
  static constexpr std::size_t kMaxPendingFrames = 48'000;
  static constexpr std::int64_t kDefaultBitRate = 96'000;

  explicit AacScreenAudioEncoder(std::int64_t bitRate = kDefaultBitRate);
  ~AacScreenAudioEncoder() override;
  AacScreenAudioEncoder(const AacScreenAudioEncoder&) = delete;
  AacScreenAudioEncoder& operator=(const AacScreenAudioEncoder&) = delete;

  void encode(const AudioSampleBuffer& audio) override;
  void reset() override;

  // Frames waiting for a whole packet.
  std::size_t pendingFrames() const { return pendingFrames_; }

 private:
  // Samples at 48 kHz, one plane per channel.
  struct PlanarBuffer {
    std::array<std::vector<float>, kChannels> planes;
    std::size_t frames() const { return planes[0].size(); }
  };
  // A converter from one input format, kept while that format lasts: a new one for every slice
  // would restart its filter at each joint and click.
  struct Resampler {
    int sampleRate = 0;
    int channelCount = 0;
    SwrContext* context = nullptr;
  };

  bool openCodec();
  void closeCodec();
  void closeResampler();
  // The slice in the encoder's input format; nothing when it cannot be converted.
  bool toPlanar(const AudioSampleBuffer& audio, PlanarBuffer& out);
  bool resample(const AudioSampleBuffer& audio, PlanarBuffer& out);
  void encodePending();
  // Moves one packet's worth of frames, oldest first, into the codec's frame.
  void takePacketFrames();
  void handOver(const AVPacket& packet);

  std::int64_t bitRate_;
  const AvcodecFunctions* avcodec_ = nullptr;
  const FfmpegFunctions* ff_ = nullptr;
  bool openFailed_ = false;
  AVCodecContext* codec_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  Resampler resampler_;

  std::deque<PlanarBuffer> pending_;
  // Frames of the oldest pending slice already handed to the codec.
  std::size_t frontOffset_ = 0;
  std::size_t pendingFrames_ = 0;
  std::int64_t sentFrames_ = 0;
  std::uint64_t encodedFrames_ = 0;
};

}  // namespace tovrane
