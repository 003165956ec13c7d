#include "stream/aac_screen_audio_encoder.h"

#include <algorithm>

#include "base/ffmpeg_functions.h"
#include "stream/codec_libraries.h"

namespace tovrane {

namespace {

// Far beyond any sound card; guards the converter against nonsense.
constexpr int kMaxInputChannels = 64;
constexpr int kMaxInputRate = 768'000;

}  // namespace

AacScreenAudioEncoder::AacScreenAudioEncoder(std::int64_t bitRate) : bitRate_(bitRate) {}

AacScreenAudioEncoder::~AacScreenAudioEncoder() {
  closeCodec();
  closeResampler();
}

bool AacScreenAudioEncoder::openCodec() {
  avcodec_ = avcodecFunctions();
  ff_ = ffmpegFunctions();
  const AVCodec* aac = avcodec_ && ff_ ? avcodec_->findEncoderByName("aac") : nullptr;
  if (aac == nullptr) return false;
  codec_ = avcodec_->allocContext(aac);
  frame_ = ff_->frameAlloc();
  packet_ = avcodec_->packetAlloc();
  if (codec_ == nullptr || frame_ == nullptr || packet_ == nullptr) {
    closeCodec();
    return false;
  }
  codec_->sample_fmt = AV_SAMPLE_FMT_FLTP;
  codec_->sample_rate = kSampleRate;
  ff_->channelLayoutDefault(&codec_->ch_layout, kChannels);
  codec_->bit_rate = bitRate_;
  codec_->profile = FF_PROFILE_AAC_LOW;
  codec_->time_base = AVRational{1, kSampleRate};
  frame_->format = AV_SAMPLE_FMT_FLTP;
  frame_->sample_rate = kSampleRate;
  frame_->nb_samples = kFramesPerPacket;
  // Without a global header and without a muxer the packets are raw access units, no ADTS.
  if (avcodec_->open(codec_, aac, nullptr) < 0 ||
      ff_->channelLayoutCopy(&frame_->ch_layout, &codec_->ch_layout) < 0 ||
      ff_->frameGetBuffer(frame_, 0) < 0) {
    closeCodec();
    return false;
  }
  return true;
}

void AacScreenAudioEncoder::closeCodec() {
  // Only an opened codec has the libraries' functions; closing must not load them.
  if (avcodec_ != nullptr) {
    avcodec_->freeContext(&codec_);
    avcodec_->packetFree(&packet_);
  }
  if (ff_ != nullptr) ff_->frameFree(&frame_);
}

void AacScreenAudioEncoder::closeResampler() {
  if (ff_ != nullptr) ff_->swrFree(&resampler_.context);
  resampler_ = {};
}

void AacScreenAudioEncoder::reset() {
  pending_.clear();
  frontOffset_ = 0;
  pendingFrames_ = 0;
  encodedFrames_ = 0;
  openFailed_ = false;
  // A codec that was never given a frame is as clean as a new one; opening one costs about as
  // much as a TLS handshake, and every phone that leaves asks for a reset.
  if (sentFrames_ == 0 && resampler_.context == nullptr) return;
  sentFrames_ = 0;
  // The aac encoder cannot be flushed and go on: the next slice opens a new context.
  closeCodec();
  closeResampler();
}

void AacScreenAudioEncoder::encode(const AudioSampleBuffer& audio) {
  if (codec_ == nullptr) {
    // One try until the next reset: a codec that would not open will not open a slice later.
    if (openFailed_) return;
    openFailed_ = !openCodec();
    if (openFailed_) return;
  }
  PlanarBuffer buffer;
  if (!toPlanar(audio, buffer) || buffer.frames() == 0) return;
  pendingFrames_ += buffer.frames();
  pending_.push_back(std::move(buffer));
  // Oldest first, even the slice just added: the sound never lags more than a second.
  while (pendingFrames_ > kMaxPendingFrames && !pending_.empty()) {
    pendingFrames_ -= pending_.front().frames() - frontOffset_;
    pending_.pop_front();
    frontOffset_ = 0;
  }
  encodePending();
}

bool AacScreenAudioEncoder::toPlanar(const AudioSampleBuffer& audio, PlanarBuffer& out) {
  if (audio.channelCount <= 0 || audio.channelCount > kMaxInputChannels || audio.sampleRate <= 0 ||
      audio.sampleRate > kMaxInputRate) {
    return false;
  }
  if (audio.sampleRate != kSampleRate || audio.channelCount != kChannels) {
    return resample(audio, out);
  }
  // The resampler of another format is done with once this format is back.
  closeResampler();
  const std::size_t frames = audio.frameCount();
  for (auto& plane : out.planes) plane.resize(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    for (int channel = 0; channel < kChannels; ++channel) {
      out.planes[channel][i] = audio.samples[i * kChannels + channel];
    }
  }
  return true;
}

bool AacScreenAudioEncoder::resample(const AudioSampleBuffer& audio, PlanarBuffer& out) {
  if (resampler_.context == nullptr || resampler_.sampleRate != audio.sampleRate ||
      resampler_.channelCount != audio.channelCount) {
    closeResampler();
    AVChannelLayout input;
    AVChannelLayout output;
    ff_->channelLayoutDefault(&input, audio.channelCount);
    ff_->channelLayoutDefault(&output, kChannels);
    const int made =
        ff_->swrAllocSetOpts2(&resampler_.context, &output, AV_SAMPLE_FMT_FLTP, kSampleRate, &input,
                              AV_SAMPLE_FMT_FLT, audio.sampleRate, 0, nullptr);
    ff_->channelLayoutUninit(&input);
    ff_->channelLayoutUninit(&output);
    if (made < 0 || ff_->swrInit(resampler_.context) < 0) {
      closeResampler();
      return false;
    }
    resampler_.sampleRate = audio.sampleRate;
    resampler_.channelCount = audio.channelCount;
  }
  const int inputFrames = static_cast<int>(audio.frameCount());
  const int capacity = ff_->swrGetOutSamples(resampler_.context, inputFrames);
  if (capacity < 0) return false;
  for (auto& plane : out.planes) plane.resize(static_cast<std::size_t>(capacity));
  std::array<std::uint8_t*, kChannels> outputPlanes{};
  for (int channel = 0; channel < kChannels; ++channel) {
    outputPlanes[channel] = reinterpret_cast<std::uint8_t*>(out.planes[channel].data());
  }
  const auto* input = reinterpret_cast<const std::uint8_t*>(audio.samples.data());
  const int converted =
      ff_->swrConvert(resampler_.context, outputPlanes.data(), capacity, &input, inputFrames);
  if (converted < 0) return false;
  for (auto& plane : out.planes) plane.resize(static_cast<std::size_t>(converted));
  return true;
}

void AacScreenAudioEncoder::encodePending() {
  while (pendingFrames_ >= static_cast<std::size_t>(kFramesPerPacket)) {
    if (ff_->frameMakeWritable(frame_) < 0) {
      reset();
      return;
    }
    takePacketFrames();
    frame_->pts = sentFrames_;
    sentFrames_ += kFramesPerPacket;
    if (avcodec_->sendFrame(codec_, frame_) < 0) {
      reset();
      return;
    }
    for (;;) {
      const int received = avcodec_->receivePacket(codec_, packet_);
      if (received == AVERROR(EAGAIN)) break;
      if (received < 0) {
        reset();
        return;
      }
      handOver(*packet_);
      avcodec_->packetUnref(packet_);
    }
  }
}

void AacScreenAudioEncoder::takePacketFrames() {
  std::size_t filled = 0;
  while (filled < static_cast<std::size_t>(kFramesPerPacket)) {
    const PlanarBuffer& front = pending_.front();
    const std::size_t take = std::min(front.frames() - frontOffset_, kFramesPerPacket - filled);
    for (int channel = 0; channel < kChannels; ++channel) {
      const float* from = front.planes[channel].data() + frontOffset_;
      std::copy(from, from + take, reinterpret_cast<float*>(frame_->data[channel]) + filled);
    }
    filled += take;
    frontOffset_ += take;
    pendingFrames_ -= take;
    if (frontOffset_ == front.frames()) {
      pending_.pop_front();
      frontOffset_ = 0;
    }
  }
}

void AacScreenAudioEncoder::handOver(const AVPacket& packet) {
  if (packet.size <= 0) return;
  // Our own packet count, never the codec's time stamps: 0, 21, 42, 64, 85, ...
  Packet out{.data = std::vector<std::uint8_t>(packet.data, packet.data + packet.size),
             .presentationMs = static_cast<std::uint32_t>(encodedFrames_ * 1000 / kSampleRate)};
  encodedFrames_ += kFramesPerPacket;
  if (onPacket_) onPacket_(out);
}

}  // namespace tovrane
