#pragma once

#include <mutex>

#include "stream/screen_streamer.h"
#include "support/neighbours/call_recorder.h"

namespace tovrane::test {

// Keeps the capture state the way the real streamer does (selection, running, still request,
// generation) without capturing anything; tests push outputs through the emit calls.
class FakeScreenStreamer final : public ScreenStreamer, public CallRecorder {
 public:
  explicit FakeScreenStreamer(DisplayID mainDisplayID = 1);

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

  // The pointer the next pointer() reads.
  void setPointer(std::optional<PointerLocation> location);

  // The display the system calls main from now on (a new primary monitor).
  void setMainDisplayID(DisplayID display);

  // Run the installed callback, when there is one. A still uses up the still request first, as
  // the capture does.
  void emitFrame(std::vector<std::uint8_t> jpeg);
  void emitVideoBuffer(const PixelBuffer& frame, std::chrono::nanoseconds presentationTime);
  void emitAudio(const AudioSampleBuffer& audio);
  void emitLocalizedError(const LocalizedError& error);

 private:
  mutable std::mutex mutex_;
  DisplayID mainDisplayID_;
  State state_;
  std::optional<PointerLocation> pointer_;
};

}  // namespace tovrane::test
