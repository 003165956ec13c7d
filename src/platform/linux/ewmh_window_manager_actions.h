#pragma once

#include <memory>

#include "platform/window_manager_actions.h"

namespace tovrane {

// Window-manager requests on an X server, as EWMH client messages to the root window over a
// connection of its own (_NET_SHOWING_DESKTOP, _NET_CURRENT_DESKTOP, _NET_CLOSE_WINDOW) and the
// ICCCM iconify request. Main thread only. A display that cannot be opened now is tried again at
// the next request.
class EwmhWindowManagerActions final : public WindowManagerActions {
 public:
  // displayName nullptr means $DISPLAY.
  explicit EwmhWindowManagerActions(const char* displayName = nullptr);
  ~EwmhWindowManagerActions() override;
  EwmhWindowManagerActions(const EwmhWindowManagerActions&) = delete;
  EwmhWindowManagerActions& operator=(const EwmhWindowManagerActions&) = delete;

  void toggleShowingDesktop() override;
  void switchDesktop(int step) override;
  void closeActiveWindow() override;
  void minimizeActiveWindow() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovrane
