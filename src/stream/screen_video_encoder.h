#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "stream/pixel_buffer.h"

namespace tovrane {

// The one H.264/HEVC encoder that every video watcher shares: one bitrate, one frame rate, one
// codec and one key-frame decision for all of them. Safe to call from any thread; it knows
// nothing of phones and hands its results to the two callbacks.
class ScreenVideoEncoder {
 public:
  enum class Codec { h264, hevc };

  // One encoded frame.
  struct Output {
    // NAL units, each preceded by its length as a 4-byte big-endian integer.
    std::vector<std::uint8_t> avcc{};
    bool keyFrame = false;
    bool hevc = false;
    // Raw parameter sets of a key frame (vps only for HEVC); empty for other frames.
    std::vector<std::uint8_t> vps{};
    std::vector<std::uint8_t> sps{};
    std::vector<std::uint8_t> pps{};
    // Milliseconds, modulo 2^32.
    std::uint32_t presentationMs = 0;
  };

  using OutputCallback = std::function<void(const Output& output)>;
  using FailureCallback = std::function<void(const std::string& failure)>;

  // Defaults of a new encoder: key frame forced, 3,500,000 bit/s, 60 frames/s, H.264.
  static constexpr int kInitialBitrate = 3'500'000;
  static constexpr int kInitialFrameRate = 60;
  static constexpr int kMinBitrate = 600'000;
  static constexpr int kMaxBitrate = 12'000'000;
  // Above 60 frames/s.
  static constexpr int kMaxHighRateBitrate = 16'000'000;

  // The bitrate an encoder takes when asked for `bitsPerSecond` at the frame rate.
  static constexpr int clampedBitrate(int bitsPerSecond, int framesPerSecond) {
    const int ceiling = framesPerSecond > 60 ? kMaxHighRateBitrate : kMaxBitrate;
    return bitsPerSecond < kMinBitrate ? kMinBitrate
           : bitsPerSecond > ceiling   ? ceiling
                                       : bitsPerSecond;
  }

  virtual ~ScreenVideoEncoder() = default;

  virtual void encode(const PixelBuffer& frame, std::chrono::nanoseconds presentationTime) = 0;
  // Drops the live session (a new generation); the next frame starts a new one with a key frame.
  virtual void invalidate() = 0;
  // The next submitted frame becomes a key frame.
  virtual void requestKeyFrame() = 0;
  // The codec for the next session; returns whether it differs from the previous one. The
  // caller invalidates the session when it did.
  virtual bool replaceCodec(Codec codec) = 0;
  // Clamped (clampedBitrate); a changed rate reaches the live session before its next frame.
  virtual void setBitrate(int bitsPerSecond) = 0;
  virtual int bitrate() const = 0;
  virtual void setFrameRate(int framesPerSecond) = 0;

  // Set once while wiring. Output arrives on the encoder's own thread, failures on the thread of
  // the failing call.
  void setOnOutput(OutputCallback callback) { onOutput_ = std::move(callback); }
  void setOnFailure(FailureCallback callback) { onFailure_ = std::move(callback); }

 protected:
  OutputCallback onOutput_;
  FailureCallback onFailure_;
};

}  // namespace tovrane
