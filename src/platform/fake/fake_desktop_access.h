/*
 * Answers two permission questions from flags that start out granted and that a test can flip;
 * asking about accessibility also raises a counter, while asking about screen capture does not.
 */
#pragma once

#include "platform/desktop_access.h"

namespace tovrane {

// Desktop permissions that tests set; counts the checks.
class FakeDesktopAccess final : public DesktopAccess {
 public:
  bool accessibilityTrusted() override {
    ++accessibilityChecks_;
    return accessibility_;
  }
  bool screenCaptureAllowed() override { return screenCapture_; }

  void setAccessibilityTrusted(bool trusted) { accessibility_ = trusted; }
  void setScreenCaptureAllowed(bool allowed) { screenCapture_ = allowed; }
  int accessibilityChecks() const { return accessibilityChecks_; }

 private:
  bool accessibility_ = true;
  bool screenCapture_ = true;
  int accessibilityChecks_ = 0;
};

}  // namespace tovrane
