#pragma once

#include <mutex>

#include "stream/screen_streamer.h"

namespace tovrane {

// The screen streamer of a build without screen capture. It keeps the captured and preferred
// display, which absolute pointer positions are measured against, but a start only reports that
// capture is not available.
class UnavailableScreenStreamer final : public ScreenStreamer {
 public:
  explicit UnavailableScreenStreamer(DisplayID mainDisplayID);

  State state() const override;
  DisplaySelection selectDisplay(std::optional<DisplayID> display) override;
  void start() override;
  void stop() override;
  bool requestFrame() override { return false; }
  void setWantedOutputs(bool, bool) override {}
  void setDetailMode(bool) override {}
  void setWantsAudio(bool) override {}
  void setQualityScale(double) override {}
  void setCaptureFps(int) override {}

  // The display the desktop calls main from now on.
  void setMainDisplayID(DisplayID display);

 private:
  mutable std::recursive_mutex stateLock_;
  DisplayID mainDisplayID_;
  State state_;
};

}  // namespace tovrane
