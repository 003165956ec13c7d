#pragma once

namespace tovrane {

// Turning the display off and on while the system stays awake. Main thread only.
class DisplayPower {
 public:
  virtual ~DisplayPower() = default;

  // Blanks the display; false when there is no display to blank.
  virtual bool sleepDisplay() = 0;
  // Turns the display back on, as user activity would; false without a display.
  virtual bool wakeDisplay() = 0;
  // The screen saver (or blanking) is on now.
  virtual bool isScreenSaverActive() = 0;
};

}  // namespace tovrane
