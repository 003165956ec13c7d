/*
 * Turns a signed step count into presses of one brightness key, sent through a KeyboardInput built
 * on the caller's injector.
 */
#include "control/brightness_keys.h"

#include <X11/XF86keysym.h>
#include <linux/input-event-codes.h>

#include <algorithm>

#include "control/keyboard_input.h"

namespace tovrane {

void BrightnessKeys::step(InputInjector& injector, int delta) {
  if (delta == 0) return;
  const PhysicalKey key = delta > 0 ? PhysicalKey{KEY_BRIGHTNESSUP, XF86XK_MonBrightnessUp}
                                    : PhysicalKey{KEY_BRIGHTNESSDOWN, XF86XK_MonBrightnessDown};
  // The magnitude is capped, so a delta of -20 gives 16 taps of the down key.
  const int taps = std::min(delta > 0 ? delta : -delta, kMaxSteps);
  KeyboardInput keyboard(injector);
  for (int tap = 0; tap < taps; ++tap) keyboard.press(key, {}, {});
}

}  // namespace tovrane
