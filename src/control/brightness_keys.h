#pragma once

#include "platform/input_injector.h"

namespace tovrane {

// Raises (delta > 0) or lowers the display brightness by taps of the keyboard's brightness keys,
// at most kMaxSteps; the desktop's power manager acts on them. Main thread only.
class BrightnessKeys {
 public:
  static constexpr int kMaxSteps = 16;

  static void step(InputInjector& injector, int delta);
};

}  // namespace tovrane
