#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window_server.h"

namespace tovrane {

// The facts of the given top-level windows (front first), leaving out those that are gone. Every
// request for every window goes out before the first answer is awaited, so a list costs the X
// server a round trip or two rather than a dozen per window. desktop: the current virtual
// desktop, if the window manager names one.
std::vector<WindowFacts> readWindowFacts(Display* display, const std::vector<Window>& windows,
                                         std::optional<unsigned long> desktop);

// The outer frame of a client area: grown by the window manager's decoration, or, for a window
// that draws its own decoration with a shadow around it, shrunk by the shadow.
DisplayBounds outerFrame(const DisplayBounds& client, const WindowEdges& decoration,
                         const WindowEdges& shadow);

// Left, right, top and bottom from a property of four or more items; none from a shorter one.
WindowEdges edgesOf(const std::optional<std::vector<unsigned long>>& items);

// A window's kind from its _NET_WM_WINDOW_TYPE atoms: the first that is normal, dialog, dock or
// desktop; normal without types, other when none of them is.
WindowKind windowKindOf(Display* display, const std::optional<std::vector<unsigned long>>& types);

// The class in a WM_CLASS value (the instance name, a NUL, the class, a NUL), read as Xlib's
// XGetClassHint reads it: empty when the value holds no NUL.
std::string classOfWmClass(std::string_view value);

}  // namespace tovrane
