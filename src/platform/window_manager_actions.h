#pragma once

namespace tovrane {

// Requests to the desktop's window manager: the desktop-level actions a phone's system
// shortcuts stand for. Main thread only, like every desktop call. A request the window manager
// does not support, or one without a desktop, does nothing; nobody is told.
class WindowManagerActions {
 public:
  virtual ~WindowManagerActions() = default;

  // Hides every window to show the desktop, or brings them back when they are hidden.
  virtual void toggleShowingDesktop() = 0;
  // Switches to the neighbouring virtual desktop: -1 the one before, +1 the one after. At the
  // first or last desktop nothing happens (no wrapping round).
  virtual void switchDesktop(int step) = 0;
  // Asks the active window to close, as its close button would (it may ask to save first).
  virtual void closeActiveWindow() = 0;
  // Minimises (iconifies) the active window.
  virtual void minimizeActiveWindow() = 0;
};

}  // namespace tovrane
