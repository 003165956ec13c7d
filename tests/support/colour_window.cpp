/*
 * Paints on an off-screen pixmap first and then copies that to the window, all over one X
 * connection that the object opens and closes itself.
 */
#include "support/colour_window.h"

#include <X11/Xlib.h>

namespace tovrane::test {

struct ColourWindow::Impl {
  Display* display = nullptr;
  Window window{};
  GC gc{};
  Pixmap canvas{};
  int width = 0, height = 0;
};

ColourWindow::ColourWindow(int width, int height, const char* server)
    : impl_(std::make_unique<Impl>()) {
  Impl& x = *impl_;
  x.display = XOpenDisplay(server);
  x.width = width;
  x.height = height;
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  x.window =
      XCreateWindow(x.display, DefaultRootWindow(x.display), 0, 0, width, height, 0, CopyFromParent,
                    InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
  XMapRaised(x.display, x.window);
  XSync(x.display, False);
  x.gc = XCreateGC(x.display, x.window, 0, nullptr);
  // XCopyArea needs the same depth on both sides; the window takes its depth from the root, so the
  // default depth matches.
  x.canvas = XCreatePixmap(x.display, x.window, width, height,
                           DefaultDepth(x.display, DefaultScreen(x.display)));
}

// The connection closes last, since the other calls still need it.
ColourWindow::~ColourWindow() {
  Impl& x = *impl_;
  XFreePixmap(x.display, x.canvas);
  XFreeGC(x.display, x.gc);
  XDestroyWindow(x.display, x.window);
  XCloseDisplay(x.display);
}

void ColourWindow::fill(unsigned long rgb) { paint({{rgb, 0, 0, impl_->width, impl_->height}}); }

void ColourWindow::paint(std::initializer_list<Area> areas) {
  Impl& x = *impl_;
  for (const Area& area : areas) {
    // The colour is used directly as the pixel value, so 0xRRGGBB holds on a TrueColor screen with
    // that channel layout.
    XSetForeground(x.display, x.gc, area.rgb);
    XFillRectangle(x.display, x.canvas, x.gc, area.x, area.y, static_cast<unsigned>(area.width),
                   static_cast<unsigned>(area.height));
  }
  // Copies the whole canvas, so places that no area covers show what earlier calls painted there.
  XCopyArea(x.display, x.canvas, x.window, x.gc, 0, 0, static_cast<unsigned>(x.width),
            static_cast<unsigned>(x.height), 0, 0);
  // Returns only once the server has handled the requests, so a grab made afterwards finds the new
  // picture.
  XSync(x.display, False);
}

}  // namespace tovrane::test
