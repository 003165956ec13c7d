#pragma once

#include <memory>

#include "platform/desktop_access.h"

namespace tovrane {

// Desktop permissions of an X server, asked over a connection of its own. Without a display
// (no $DISPLAY, server gone) nothing is allowed.
class X11DesktopAccess final : public DesktopAccess {
 public:
  // displayName nullptr means $DISPLAY.
  explicit X11DesktopAccess(const char* displayName = nullptr);
  ~X11DesktopAccess() override;
  X11DesktopAccess(const X11DesktopAccess&) = delete;
  X11DesktopAccess& operator=(const X11DesktopAccess&) = delete;

  bool accessibilityTrusted() override;
  bool screenCaptureAllowed() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovrane
