#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/screen_capture_source.h"
#include "platform/system_audio_source.h"
#include "stream/jpeg_still_maker.h"
#include "stream/screen_streamer.h"

namespace tovrane {

class TaskQueue;

// The screen streamer on a capture source. Each start makes a new capture for a new generation
// on the control queue; a stop or a newer start makes the work of older generations stale.
// A capture whose start has not completed yet is stopped by its own start task, never twice.
class CapturingScreenStreamer final : public ScreenStreamer {
 public:
  // Texts of the capture's failures.
  static constexpr std::string_view kNoDisplay = "Nem található megosztható kijelző.";
  static constexpr std::string_view kCaptureFailedPrefix = "A Mac képernyője nem rögzíthető: ";
  static constexpr std::string_view kInterruptedPrefix = "A képernyő közvetítése megszakadt: ";
  static constexpr std::string_view kCaptureFailedCode = "screen.captureFailed";
  static constexpr std::string_view kInterruptedCode = "screen.interrupted";
  // A notice argument may hold 4,096 UTF-8 bytes; the detail is cut well below, on a character.
  static constexpr std::size_t kMaxDetailBytes = 4'000;

  // controlQueue runs the starts, stops and reconfigurations, which block briefly; never the
  // host queue. The desktop's sound is recorded from audioSource while the capture runs and
  // sound is wanted; without a source, or when it cannot record, the capture stays silent.
  CapturingScreenStreamer(ScreenCaptureSource& source, TaskQueue& controlQueue,
                          DisplayID mainDisplayID, SystemAudioSource* audioSource = nullptr);
  // Stops every capture it made; the control queue must have run what it held.
  ~CapturingScreenStreamer() override;

  State state() const override;
  DisplaySelection selectDisplay(std::optional<DisplayID> display) override;
  void start() override;
  void stop() override;
  bool requestFrame() override;
  void setWantedOutputs(bool video, bool jpeg) override;
  void setDetailMode(bool enabled) override;
  void setWantsAudio(bool enabled) override;
  void setQualityScale(double scale) override;
  void setCaptureFps(int framesPerSecond) override;
  void grabNext() override;
  std::optional<PointerLocation> pointer() const override;

  // The display the desktop calls main from now on.
  void setMainDisplayID(DisplayID display);
  // The capture size for a display of w × h points, from the detail mode, the quality scale and
  // the captured display's edges.
  CaptureSettings makeConfiguration(double width, double height) const;
  int captureFps() const;
  bool hasPendingStart() const;

 private:
  struct Capture {
    std::uint64_t id = 0;
    std::shared_ptr<ScreenCapture> capture;
  };

  void startCapture(std::int64_t generation);
  void failStart(std::int64_t generation, const std::string& description);
  void onFrame(std::uint64_t captureID, const I420Picture& picture, const BgrxImage& grab,
               std::chrono::nanoseconds presentationTime);
  // A requested still from the grab, delivered while its capture is still the current one
  // (capture thread).
  void makeStill(std::uint64_t captureID, const BgrxImage& grab);
  // The capture runs and `captureID` is its active capture; the state lock is held.
  bool isActive(std::uint64_t captureID) const;
  void onEnd(std::uint64_t captureID, const std::string& description);
  void reportError(std::string_view prefix, std::string_view code, const std::string& detail);
  // Reapplies the settings to the running capture (control queue).
  void scheduleReconfigure();
  void reconfigure();
  // Starts or stops the sound recording to match the capture (control queue).
  void scheduleAudioUpdate();
  void updateAudio();
  void onAudioSamples(const AudioSamples& samples);
  template <class T>
  void storeSetting(T& field, T value);

  ScreenCaptureSource& source_;
  TaskQueue& controlQueue_;
  SystemAudioSource* audioSource_;
  // Control queue: whether the sound is recorded, and the last start whose sound could not be
  // recorded (logged once per start).
  bool recordingAudio_ = false;
  std::int64_t silentGeneration_ = 0;

  mutable std::recursive_mutex stateLock_;
  State state_;
  DisplayID mainDisplayID_;
  std::optional<Capture> active_;
  // Captures whose start call has not returned yet, by id.
  std::map<std::uint64_t, std::shared_ptr<ScreenCapture>> pendingStarts_;
  std::uint64_t nextCaptureID_ = 1;
  bool detailMode_ = false;
  double qualityScale_ = 1.0;
  int captureFps_ = 60;
  double nativeEdge_ = 1920.0;
  double pointEdge_ = 1920.0;
  bool wantsJPEG_ = true;
  bool wantsVideo_ = false;
  bool wantsAudio_ = false;

  // A stale capture's thread may still be making a still while the new one starts.
  std::mutex stillMakerLock_;
  JpegStillMaker stillMaker_;
};

}  // namespace tovrane
