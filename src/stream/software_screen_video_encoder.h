#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "stream/encoder_session.h"
#include "stream/screen_video_encoder.h"

namespace tovrane {

// The screen's H.264/HEVC encoder on x264 and x265. One thread, for the encoder's whole life,
// opens, feeds, reconfigures and closes every session, so no library handle is ever entered from
// two threads or closed mid-encode. A session lives until invalidate() (closed at once, with its
// threads and buffers) or until a frame needs another size, codec or frame rate; a new bitrate
// moves the live session. encode() only puts the frame into a one-frame slot: a newer
// frame replaces one still waiting (which is then never encoded), so the bitstream stays whole.
// The setters write fields under the lock; the thread applies them before its next frame.
class SoftwareScreenVideoEncoder final : public ScreenVideoEncoder {
 public:
  static constexpr int kMinFrameRate = 10;
  static constexpr int kMaxFrameRate = 120;
  // The longest time between two key frames, on the presentation clock.
  static constexpr std::int64_t kMaxKeyFrameIntervalMs = 3'000;

  explicit SoftwareScreenVideoEncoder(EncoderSessionFactory sessions = openSoftwareEncoderSession);
  ~SoftwareScreenVideoEncoder() override;
  SoftwareScreenVideoEncoder(const SoftwareScreenVideoEncoder&) = delete;
  SoftwareScreenVideoEncoder& operator=(const SoftwareScreenVideoEncoder&) = delete;

  void encode(const PixelBuffer& frame, std::chrono::nanoseconds presentationTime) override;
  void invalidate() override;
  void requestKeyFrame() override;
  bool replaceCodec(Codec codec) override;
  void setBitrate(int bitsPerSecond) override;
  int bitrate() const override;
  void setFrameRate(int framesPerSecond) override;

  int frameRate() const;
  // Ends the encoder thread after the frame it is encoding; frames still waiting are dropped and
  // the session is closed. For the program's quit; idempotent.
  void stop();

 private:
  struct Pending {
    PixelBuffer frame;
    std::chrono::nanoseconds presentationTime;
  };
  // The fields the thread reads for one frame, taken under the lock.
  struct Snapshot {
    bool forceKeyFrame = false;
    EncoderSessionSettings settings{};
    bool bitrateChanged = false;
    bool sessionOutdated = false;
    std::int64_t generation = 0;
  };

  void run();
  void encodeOne(const Pending& pending, const Snapshot& snapshot);
  bool ensureSession(const Snapshot& snapshot);
  void closeSession();
  void fail(const std::string& what, int status);

  const EncoderSessionFactory sessions_;

  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::optional<Pending> slot_;
  bool stopping_ = false;
  bool forceKeyFrame_ = true;
  int bitrate_ = kInitialBitrate;
  bool bitrateChanged_ = false;
  int frameRate_ = kInitialFrameRate;
  // Set by a frame-rate change: the next frame opens a new session.
  bool sessionOutdated_ = false;
  std::int64_t generation_ = 0;
  Codec codec_ = Codec::h264;

  // Encoder thread only (read under the lock by the thread's own wait).
  std::unique_ptr<EncoderSession> session_;
  EncoderSessionSettings sessionSettings_{};
  std::int64_t sessionGeneration_ = -1;
  std::optional<std::int64_t> lastKeyFrameMs_;
  std::optional<std::int64_t> lastLibraryPts_;

  std::thread thread_;
};

}  // namespace tovrane
