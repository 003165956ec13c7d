#pragma once

namespace tovrane {

// What the desktop lets this app do. X11 has no per-app permission: input injection works when
// the server offers XTEST, capture when the root window can be read. Main thread only, like every
// desktop call; the host queue sees the answers as snapshots.
class DesktopAccess {
 public:
  virtual ~DesktopAccess() = default;

  // Input may be injected: a display is open and it offers the XTEST extension. Asking again is
  // the way to re-check after the user changed something.
  virtual bool accessibilityTrusted() = 0;
  // The screen may be captured: the root window can be read.
  virtual bool screenCaptureAllowed() = 0;
};

}  // namespace tovrane
