#pragma once

// Two displays on one X screen: a client that splits a 2560x800 screen into the RandR monitors
// LEFT (0,0,1280,800, carrying the screen's output) and RIGHT (1280,0,1280,800), as a second
// screen plugged in beside the first. The server drops a client's monitors when it disconnects,
// so they last as long as this object. Include it last: Xlib defines macros (None, Bool, Status)
// that break other headers.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstdint>

namespace tovrane::test {

class SplitScreen {
 public:
  explicit SplitScreen(const char* name) : display_(XOpenDisplay(name)) {
    if (display_ == nullptr) return;
    int major = 1, minor = 5;
    // The server takes monitor requests only from a client that announced RandR 1.5.
    XRRQueryVersion(display_, &major, &minor);
    const Window root = DefaultRootWindow(display_);
    XRRScreenResources* resources = XRRGetScreenResources(display_, root);
    RROutput output = resources && resources->noutput > 0 ? resources->outputs[0] : 0;
    if (resources) XRRFreeScreenResources(resources);
    left = add("LEFT", 0, output);
    right = add("RIGHT", 1280, 0);
    XSync(display_, False);
  }
  ~SplitScreen() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  SplitScreen(const SplitScreen&) = delete;
  SplitScreen& operator=(const SplitScreen&) = delete;

  bool open() const { return display_ != nullptr; }

  // Removes both monitors, as unplugging the second screen does: the output's own monitor comes
  // back. (The server also drops a client's monitors when it disconnects, but tells no one.)
  void unplug() {
    if (display_ == nullptr) return;
    XRRDeleteMonitor(display_, DefaultRootWindow(display_), right);
    XRRDeleteMonitor(display_, DefaultRootWindow(display_), left);
    XSync(display_, False);
  }

  void warp(int x, int y) {
    XWarpPointer(display_, 0, DefaultRootWindow(display_), 0, 0, 0, 0, x, y);
    XSync(display_, False);
  }

  // Whether a window manager runs: it names its check window on the root.
  bool windowManagerRuns() {
    const Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display_, DefaultRootWindow(display_), check, 0, 1, False, AnyPropertyType,
                       &type, &format, &count, &remaining, &data);
    if (data != nullptr) XFree(data);
    return count > 0;
  }

  // The monitors' ids, which are their name atoms.
  std::uint32_t left = 0;
  std::uint32_t right = 0;

 private:
  std::uint32_t add(const char* name, int x, RROutput output) {
    XRRMonitorInfo* monitor = XRRAllocateMonitor(display_, output ? 1 : 0);
    monitor->name = XInternAtom(display_, name, False);
    monitor->primary = x == 0;
    monitor->x = x;
    monitor->y = 0;
    monitor->width = 1280;
    monitor->height = 800;
    monitor->mwidth = 338;
    monitor->mheight = 211;
    if (output) monitor->outputs[0] = output;
    XRRSetMonitor(display_, DefaultRootWindow(display_), monitor);
    const auto id = static_cast<std::uint32_t>(monitor->name);
    XRRFreeMonitors(monitor);
    return id;
  }

  Display* display_;
};

}  // namespace tovrane::test
