#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

#include "stream/audio_sample_buffer.h"
#include "stream/screen_audio_encoder.h"

namespace tovrane {

class RemoteHost;

// The desktop's sound for video watchers that switched it on: the capture's sound goes through
// the one audio encoder under the audio lock, and every packet goes to each such phone that is
// not too far behind. Host queue unless said otherwise.
class ScreenAudioDelivery {
 public:
  // A phone with more video frames than this in flight misses the sound until it catches up.
  static constexpr std::int64_t kMaxVideoFramesInFlight = 12;
  // A phone whose connection holds bytes older than this misses the sound until its queue
  // drains: late sound is no use, and queuing it would grow without bound while the phone does
  // not read. A phone that reads keeps up; one video key frame is far more than this much sound.
  static constexpr std::chrono::milliseconds kMaxSendBacklogAge{500};

  explicit ScreenAudioDelivery(RemoteHost& host);
  ScreenAudioDelivery(const ScreenAudioDelivery&) = delete;
  ScreenAudioDelivery& operator=(const ScreenAudioDelivery&) = delete;

  // Installs the capture's sound callback and the encoder's packet callback.
  void configure();
  // The capture records sound while some video watcher listens; with nobody listening the
  // encoder starts over, so the next listener's times begin at 0.
  void updateDemand();

  // Audio thread: encodes the slice; the packets go to the host queue.
  void handleCapturedAudio(const AudioSampleBuffer& audio);
  void deliverAudioPacket(const ScreenAudioEncoder::Packet& packet);

 private:
  RemoteHost& host_;
  // Serialises every use of the audio encoder (audio thread and host queue).
  std::mutex audioLock_;
};

}  // namespace tovrane
