#pragma once

#include <memory>
#include <string>

#include "platform/screen_capture_source.h"

namespace tovrane {

// Capture of an X server's RandR monitors (display ids are monitor name atoms, as in
// XrandrDisplaySource). Each capture runs one thread with its own connection: XDamage on the
// root window says when the monitor's area changed, and at most the configured number of times
// a second the monitor's rectangle is grabbed (MIT-SHM, else XGetImage; the cursor is not in the
// picture), the pointer read, and the picture converted to the encoder's I420. X errors on the
// capture connection end that capture, never the process.
class X11ScreenCaptureSource final : public ScreenCaptureSource {
 public:
  // displayName nullptr means $DISPLAY. Construct on the main thread before any other thread
  // uses Xlib: it installs the process's X error handler that the captures rely on.
  explicit X11ScreenCaptureSource(const char* displayName = nullptr);
  ~X11ScreenCaptureSource() override;

  std::optional<std::vector<DisplayInfo>> shareableDisplays(std::string& error) override;
  std::shared_ptr<ScreenCapture> makeCapture(std::uint32_t display, const CaptureSettings& settings,
                                             ScreenCapture::FrameHandler onFrame,
                                             ScreenCapture::EndHandler onEnd) override;

 private:
  std::string displayName_;
  bool hasName_ = false;
};

}  // namespace tovrane
