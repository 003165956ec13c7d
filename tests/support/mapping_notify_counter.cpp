/*
 * Counts the keymap changes an X server announces, using a reader thread that blocks on its own
 * connection. To get an exact number, count() sends a numbered marker over a second connection and
 * waits until the reader has met it, by which time the earlier notifications are counted. The
 * destructor sends a negative marker to end the reader. Keycodes without symbols are counted
 * separately, through a short-lived Xlib connection.
 */
#include "support/mapping_notify_counter.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace tovrane::test {

// A plain core-protocol client (xcb does not take up XKB behind our back, as Xlib does, whose
// clients get the keymap changes as XKB events instead): the server sends it a MappingNotify
// for every keymap change.
struct MappingNotifyCounter::Impl {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  xcb_window_t window = 0;
  xcb_atom_t marker = 0;
  std::thread reader;
  std::mutex mutex;
  std::condition_variable seen;
  // The mutex guards this and both marker numbers, which the reader and the callers of count()
  // share.
  int notifies = 0;
  std::int32_t markersSent = 0;
  std::int32_t markersSeen = 0;

  bool ok() const { return connection != nullptr && xcb_connection_has_error(connection) == 0; }

  // A message from another connection: the server delivers it after every notification it
  // generated before.
  void sendMarker(std::int32_t serial) {
    // The event goes out with an empty event mask, which the server delivers to the client that
    // created the window, so the window needs to select no events.
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(other) == 0) {
      xcb_client_message_event_t event{};
      event.response_type = XCB_CLIENT_MESSAGE;
      event.window = window;
      event.type = marker;
      event.format = 32;
      event.data.data32[0] = static_cast<std::uint32_t>(serial);
      // Checked: the round trip makes sure the server took it before the connection goes.
      std::free(
          xcb_request_check(other, xcb_send_event_checked(other, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                                          reinterpret_cast<char*>(&event))));
    }
    xcb_disconnect(other);
  }

  void read() {
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
      // The top bit is set on events that came through SendEvent, as the markers do; unmasked, a
      // client message (33) would read as 161.
      const std::uint8_t type = event->response_type & 0x7F;
      if (type == XCB_MAPPING_NOTIFY) {
        const std::lock_guard lock(mutex);
        ++notifies;
      } else if (type == XCB_CLIENT_MESSAGE) {
        const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
        if (message->type == marker) {
          const std::lock_guard lock(mutex);
          markersSeen = static_cast<std::int32_t>(message->data.data32[0]);
          seen.notify_all();
          // The destructor's -1 ends the thread. This return skips the free at the end of the
          // loop, so the event is freed here.
          if (markersSeen < 0) {
            std::free(event);
            return;
          }
        }
      }
      std::free(event);
    }
  }
};

MappingNotifyCounter::MappingNotifyCounter() : impl_(std::make_unique<Impl>()) {
  if (!impl_->ok()) return;
  xcb_connection_t* connection = impl_->connection;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  impl_->window = xcb_generate_id(connection);
  const std::uint32_t overrideRedirect = 1;
  // Never mapped, the window serves only as an address for markers.
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, impl_->window, screen->root, -10, -10, 1, 1,
                    0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT,
                    &overrideRedirect);
  constexpr const char* kMarker = "TOVRANE_TEST_MARKER";
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      connection,
      xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(kMarker)), kMarker),
      nullptr);
  if (atom != nullptr) impl_->marker = atom->atom;
  std::free(atom);
  xcb_flush(connection);
  // The window and the marker atom are set before the thread starts and stay unchanged, so the
  // reader uses the atom without the lock.
  impl_->reader = std::thread([impl = impl_.get()] { impl->read(); });
}

MappingNotifyCounter::~MappingNotifyCounter() {
  if (!impl_->ok()) {
    if (impl_->connection != nullptr) xcb_disconnect(impl_->connection);
    return;
  }
  impl_->sendMarker(-1);
  // The reader is still using the connection until it has joined, so disconnecting comes last.
  impl_->reader.join();
  xcb_disconnect(impl_->connection);
}

bool MappingNotifyCounter::ok() const { return impl_->ok(); }

int MappingNotifyCounter::count() {
  if (!ok()) return 0;
  std::int32_t serial = 0;
  {
    const std::lock_guard lock(impl_->mutex);
    serial = ++impl_->markersSent;
  }
  // Sent without the lock, which the reader needs to record the marker. If it arrives before the
  // wait below begins, the condition already holds and the wait returns at once.
  impl_->sendMarker(serial);
  std::unique_lock lock(impl_->mutex);
  // At least, not equal: with two callers waiting for 1 and 2, seeing 2 releases both.
  impl_->seen.wait(lock, [&] { return impl_->markersSeen >= serial; });
  return impl_->notifies;
}

int MappingNotifyCounter::unmappedKeycodes() {
  Display* display = XOpenDisplay(nullptr);
  // Zero also stands for a display or keymap that could not be read.
  if (display == nullptr) return 0;
  int unmapped = 0;
  if (XkbDescPtr xkb = XkbGetMap(display, XkbKeySymsMask, XkbUseCoreKbd)) {
    for (int keycode = xkb->min_key_code; keycode <= xkb->max_key_code; ++keycode) {
      // A keycode with no symbol groups has nothing mapped to it.
      if (XkbKeyNumGroups(xkb, keycode) == 0) ++unmapped;
    }
    XkbFreeKeyboard(xkb, XkbAllComponentsMask, True);
  }
  XCloseDisplay(display);
  return unmapped;
}

}  // namespace tovrane::test
