#pragma once

// Header only: the test support library does not link the encoders; the programs that use this
// link tovrane_stream themselves.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "stream/software_screen_video_encoder.h"

namespace tovrane::test {

// The program's encoder driven one frame at a time: encode() waits for that frame's output, so
// a setting changed between two calls applies exactly from the next frame on.
class SynchronousEncoder {
 public:
  SynchronousEncoder(ScreenVideoEncoder::Codec codec, int framesPerSecond) {
    encoder_.setOnOutput([this](const ScreenVideoEncoder::Output& output) {
      std::lock_guard lock(mutex_);
      outputs_.push_back(output);
      changed_.notify_all();
    });
    encoder_.setOnFailure([this](const std::string& failure) {
      std::lock_guard lock(mutex_);
      failures_.push_back(failure);
      changed_.notify_all();
    });
    encoder_.replaceCodec(codec);
    encoder_.setFrameRate(framesPerSecond);
  }
  ~SynchronousEncoder() { encoder_.stop(); }

  // The frame's output; an empty one after a failure or 20 s without an answer.
  ScreenVideoEncoder::Output encode(const PixelBuffer& frame, std::chrono::milliseconds time) {
    std::unique_lock lock(mutex_);
    const std::size_t outputs = outputs_.size();
    const std::size_t failures = failures_.size();
    lock.unlock();
    encoder_.encode(frame, time);
    lock.lock();
    changed_.wait_for(lock, std::chrono::seconds(20),
                      [&] { return outputs_.size() > outputs || failures_.size() > failures; });
    return outputs_.size() > outputs ? outputs_.back() : ScreenVideoEncoder::Output{};
  }
  void setBitrate(int bitsPerSecond) { encoder_.setBitrate(bitsPerSecond); }
  std::vector<std::string> failures() const {
    std::lock_guard lock(mutex_);
    return failures_;
  }

 private:
  SoftwareScreenVideoEncoder encoder_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ScreenVideoEncoder::Output> outputs_;
  std::vector<std::string> failures_;
};

// A screen whose every frame is new noise over a gradient: more detail than any of the bitrates
// can carry, so the encoder's rate control, not the content, decides the size.
class NoisyScreen {
 public:
  NoisyScreen(int width, int height) : width_(width), height_(height) {}

  PixelBuffer next() {
    auto pixels =
        std::make_shared<std::vector<std::uint8_t>>(PixelBuffer::byteSize(width_, height_));
    auto& p = *pixels;
    const std::size_t luma = static_cast<std::size_t>(width_) * height_;
    for (std::size_t i = 0; i < luma; ++i) {
      p[i] = static_cast<std::uint8_t>(16 + (i % width_) * 100 / width_ + random_() % 100);
    }
    for (std::size_t i = luma; i < p.size(); ++i) p[i] = 128;
    return PixelBuffer{.width = width_, .height = height_, .pixels = std::move(pixels)};
  }

 private:
  int width_;
  int height_;
  std::mt19937 random_{19};
};

}  // namespace tovrane::test
