#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/display_source.h"

namespace tovrane {

// What the window manager says a top-level window is for.
enum class WindowKind { normal, dialog, dock, desktop, other };

// Space a window or a panel takes along each edge, in points.
struct WindowEdges {
  double left = 0;
  double right = 0;
  double top = 0;
  double bottom = 0;

  bool operator==(const WindowEdges&) const = default;
};

// One top-level window as the window manager reports it, before any choice of what to show.
struct WindowFacts {
  std::uint32_t id = 0;
  // The owning process; none when the window does not say.
  std::optional<std::int32_t> pid;
  // The application's name (its class, else the process's command name); may be empty.
  std::string app;
  std::string title;
  // The outer frame, decorations included, in the global display space.
  DisplayBounds frame;
  WindowKind kind = WindowKind::normal;
  bool viewable = true;
  bool hidden = false;
  bool skipTaskbar = false;
  // On the current virtual desktop or on all of them.
  bool onCurrentDesktop = true;
  // 0...1; none when the window sets no opacity (opaque).
  std::optional<double> opacity;

  bool operator==(const WindowFacts&) const = default;
};

// A panel window (a dock in the window manager's words) and the space it reserves.
struct DesktopPanel {
  DisplayBounds frame;
  WindowEdges strut;

  bool operator==(const DesktopPanel&) const = default;
};

// The active window as the layout commands need it.
struct ActiveWindowGeometry {
  std::uint32_t id = 0;
  // The outer frame and the decoration around the client area.
  DisplayBounds frame;
  WindowEdges extents;
  bool resizable = true;
  bool movable = true;
};

enum class ActiveWindowState { none, unreadable, readable };

struct ActiveWindow {
  ActiveWindowState state = ActiveWindowState::none;
  ActiveWindowGeometry geometry;  // when readable
};

// What names the active window's application gives for itself, to find its desktop entry.
struct ApplicationNames {
  std::optional<std::string> applicationID;  // a GTK application's own id
  std::optional<std::string> windowClass;    // its class, as the window says it
};

// The desktop's windows through its window manager. Main thread only, like every desktop call.
// Without a desktop every list is empty and every request fails.
class WindowServer {
 public:
  virtual ~WindowServer() = default;

  // Top-level windows in stacking order, the frontmost first.
  virtual std::vector<WindowFacts> windows() = 0;
  // The window with the keyboard focus, as the window manager says.
  virtual std::optional<std::uint32_t> activeWindow() = 0;
  // The process that owns the window, as the window says; none when it does not or is gone.
  virtual std::optional<std::int32_t> windowProcess(std::uint32_t window) = 0;
  // The panel windows (task bars, docks).
  virtual std::vector<DesktopPanel> panels() = 0;
  // The window's icon as a PNG of side x side pixels; none when it has none.
  virtual std::optional<std::vector<std::uint8_t>> iconPNG(std::uint32_t window, int side) = 0;
  // When the process started, in clock ticks since boot: with the pid it names one process,
  // since pids are reused. None when the process is gone.
  virtual std::optional<std::uint64_t> processStartTime(std::int32_t pid) = 0;
  // Asks for the window to become active, and waits briefly for the window manager to agree.
  virtual bool activate(std::uint32_t window) = 0;
  virtual ActiveWindow activeWindowGeometry() = 0;
  // Places the window's outer frame at frame's origin; with resize, also at frame's size.
  // Maximised and full-screen states are cleared first. False when the request could not be
  // made.
  virtual bool place(std::uint32_t window, const DisplayBounds& frame, bool resize) = 0;
  virtual ApplicationNames activeApplicationNames() = 0;
};

}  // namespace tovrane
