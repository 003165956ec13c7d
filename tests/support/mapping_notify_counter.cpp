#include "support/mapping_notify_counter.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace tovrane::test {

struct MappingNotifyCounter::Impl {
  Display* display = XOpenDisplay(nullptr);
  Window window = 0;
  Atom marker = 0;
  std::thread reader;
  std::mutex mutex;
  std::condition_variable seen;
  int notifies = 0;
  long markersSent = 0;
  long markersSeen = 0;

  // A message from another connection: the server delivers it after every notification it
  // generated before.
  void sendMarker(long serial) {
    Display* other = XOpenDisplay(nullptr);
    if (other == nullptr) return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = marker;
    event.xclient.format = 32;
    event.xclient.data.l[0] = serial;
    XSendEvent(other, window, False, NoEventMask, &event);
    XCloseDisplay(other);
  }

  void read() {
    while (true) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MappingNotify) {
        // What a client does with it: reload the keymap.
        XRefreshKeyboardMapping(&event.xmapping);
        const std::lock_guard lock(mutex);
        ++notifies;
      } else if (event.type == ClientMessage && event.xclient.message_type == marker) {
        const std::lock_guard lock(mutex);
        markersSeen = event.xclient.data.l[0];
        seen.notify_all();
        if (markersSeen < 0) return;
      }
    }
  }
};

MappingNotifyCounter::MappingNotifyCounter() : impl_(std::make_unique<Impl>()) {
  Display* display = impl_->display;
  if (display == nullptr) return;
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  impl_->window =
      XCreateWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, CopyFromParent,
                    InputOnly, CopyFromParent, CWOverrideRedirect, &attributes);
  impl_->marker = XInternAtom(display, "TOVRANE_TEST_MARKER", False);
  XSync(display, False);
  impl_->reader = std::thread([impl = impl_.get()] { impl->read(); });
}

MappingNotifyCounter::~MappingNotifyCounter() {
  if (impl_->display == nullptr) return;
  impl_->sendMarker(-1);
  impl_->reader.join();
  XDestroyWindow(impl_->display, impl_->window);
  XCloseDisplay(impl_->display);
}

bool MappingNotifyCounter::ok() const { return impl_->display != nullptr; }

int MappingNotifyCounter::count() {
  if (!ok()) return 0;
  long serial = 0;
  {
    const std::lock_guard lock(impl_->mutex);
    serial = ++impl_->markersSent;
  }
  impl_->sendMarker(serial);
  std::unique_lock lock(impl_->mutex);
  impl_->seen.wait(lock, [&] { return impl_->markersSeen >= serial; });
  return impl_->notifies;
}

int MappingNotifyCounter::unmappedKeycodes() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 0;
  int unmapped = 0;
  if (XkbDescPtr xkb = XkbGetMap(display, XkbKeySymsMask, XkbUseCoreKbd)) {
    for (int keycode = xkb->min_key_code; keycode <= xkb->max_key_code; ++keycode) {
      if (XkbKeyNumGroups(xkb, keycode) == 0) ++unmapped;
    }
    XkbFreeKeyboard(xkb, XkbAllComponentsMask, True);
  }
  XCloseDisplay(display);
  return unmapped;
}

}  // namespace tovrane::test
