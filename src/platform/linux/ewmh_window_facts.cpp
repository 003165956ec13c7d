/*
 * Collects what the window list needs to know about each window, from X11 attributes, geometry and
 * window manager properties. Requests for all windows go out through xcb before the first reply is
 * awaited, so a long list costs about one round trip instead of one per request. The replies are
 * then taken in the same order, and the small functions above decode frame, kind, class and title
 * from the raw property bytes. Xlib and xcb share one connection here: Xlib supplies the atoms and
 * the conversion of old titles.
 */
#include "platform/linux/ewmh_window_facts.h"

#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>
#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <memory>

namespace tovrane {

namespace {

// The _NET_WM_DESKTOP value of a window shown on every desktop. Property items are widened from
// unsigned 32-bit values, so the comparison also holds where long has 64 bits.
constexpr unsigned long kAllDesktops = 0xFFFFFFFF;
// The longest property read here, in 32-bit units: titles and class names are far shorter.
constexpr std::uint32_t kMaxPropertyUnits = 4096;

// The properties read for every window, in this order.
enum Property : std::size_t {
  kFrameExtents,
  kGtkFrameExtents,
  kPid,
  kClass,
  kNetName,
  kName,
  kType,
  kState,
  kDesktop,
  kOpacity,
  kPropertyCount,
};

struct PropertyRequest {
  const char* name;
  const char* type;  // nullptr: any type
};

// Indexed by Property, so both lists must change together. An entry left out would still compile
// and leave a null name at the end.
constexpr std::array<PropertyRequest, kPropertyCount> kProperties = {{
    {"_NET_FRAME_EXTENTS", "CARDINAL"},
    {"_GTK_FRAME_EXTENTS", "CARDINAL"},
    {"_NET_WM_PID", "CARDINAL"},
    {"WM_CLASS", "STRING"},
    {"_NET_WM_NAME", "UTF8_STRING"},
    {"WM_NAME", nullptr},
    {"_NET_WM_WINDOW_TYPE", "ATOM"},
    {"_NET_WM_STATE", "ATOM"},
    {"_NET_WM_DESKTOP", "CARDINAL"},
    {"_NET_WM_WINDOW_OPACITY", "CARDINAL"},
}};

// xcb allocates replies with malloc, so they are released with free.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// A reply, or nullptr when the request failed (the window is gone); the error is dropped.
template <typename T>
Reply<T> taken(T* reply, xcb_generic_error_t* error) {
  std::free(error);
  return Reply<T>(reply, &std::free);
}

// The requests of one window, sent together and answered in order.
struct WindowRequests {
  xcb_get_window_attributes_cookie_t attributes;
  xcb_get_geometry_cookie_t geometry;
  xcb_translate_coordinates_cookie_t origin;
  std::array<xcb_get_property_cookie_t, kPropertyCount> properties;
};

// A property's answer: its type, format and bytes; type None when absent or unreadable.
struct PropertyValue {
  xcb_atom_t type = XCB_ATOM_NONE;
  std::uint8_t format = 0;
  std::string bytes;

  // 32-bit items; none unless the property has them.
  std::optional<std::vector<unsigned long>> items() const {
    if (type == XCB_ATOM_NONE || format != 32) return std::nullopt;
    // xcb delivers 32-bit items as 4 bytes each, unlike Xlib, which hands them out as longs. The
    // 16 bytes of a frame extents property make 4 items; an incomplete item at the end is ignored.
    std::vector<unsigned long> values(bytes.size() / 4);
    for (std::size_t i = 0; i < values.size(); ++i) {
      std::uint32_t value = 0;
      bytes.copy(reinterpret_cast<char*>(&value), 4, i * 4);
      values[i] = value;
    }
    return values;
  }
  std::optional<unsigned long> item() const {
    const auto values = items();
    // A property of another type than requested comes back with its real type and format but no
    // bytes, so the list can be present and empty.
    if (!values || values->empty()) return std::nullopt;
    return values->front();
  }
  // Text of the expected type; none otherwise.
  std::optional<std::string> text(xcb_atom_t expected) const {
    if (type != expected || format != 8) return std::nullopt;
    return bytes;
  }
};

PropertyValue propertyValue(xcb_connection_t* connection, xcb_get_property_cookie_t cookie) {
  xcb_generic_error_t* error = nullptr;
  const auto reply = taken(xcb_get_property_reply(connection, cookie, &error), error);
  PropertyValue value;
  if (!reply) return value;
  value.type = reply->type;
  value.format = reply->format;
  const auto* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
  value.bytes.assign(data, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
  return value;
}

// WM_NAME in whatever encoding the window chose (Latin-1, compound text, UTF-8), as UTF-8.
std::string legacyTitle(Display* display, const PropertyValue& name) {
  if (name.type == XCB_ATOM_NONE || name.format != 8) return {};
  std::string value = name.bytes;
  // XTextProperty wants a writable pointer, hence the copy above.
  XTextProperty property{reinterpret_cast<unsigned char*>(value.data()),
                         static_cast<Atom>(name.type), 8, value.size()};
  char** list = nullptr;
  int count = 0;
  std::string title;
  // A negative result is an error. A positive one counts characters that could not be converted,
  // and the text is still usable.
  if (Xutf8TextPropertyToTextList(display, &property, &list, &count) >= Success && count > 0 &&
      list != nullptr) {
    title = list[0];
  }
  if (list != nullptr) XFreeStringList(list);
  return title;
}

// Gives an empty name when the process is gone, since the file then cannot be opened.
std::string commandName(std::int32_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(file, name);
  return name;
}

}  // namespace

// Adds the window manager's decoration around the client area and takes off the shadow that a
// client draws inside its own window. A client at 100,100 of 800x600 with a 30-pixel title bar
// gives 100,70 and 800x630. One of 840x640 at the same place with a shadow of 20 on each side
// gives 120,120 and 800x600.
DisplayBounds outerFrame(const DisplayBounds& client, const WindowEdges& decoration,
                         const WindowEdges& shadow) {
  return {client.x - decoration.left + shadow.left, client.y - decoration.top + shadow.top,
          client.width + decoration.left + decoration.right - shadow.left - shadow.right,
          client.height + decoration.top + decoration.bottom - shadow.top - shadow.bottom};
}

// The properties list left, right, top, bottom, and WindowEdges is filled in that order. A missing
// or short list counts as no edges.
WindowEdges edgesOf(const std::optional<std::vector<unsigned long>>& items) {
  if (!items || items->size() < 4) return {};
  return {static_cast<double>((*items)[0]), static_cast<double>((*items)[1]),
          static_cast<double>((*items)[2]), static_cast<double>((*items)[3])};
}

// A window lists its types in order of preference, so the first one known here decides and unknown
// ones are passed over: utility followed by dialog gives dialog, utility alone gives other. A
// window without types is normal.
WindowKind windowKindOf(Display* display, const std::optional<std::vector<unsigned long>>& types) {
  if (!types || types->empty()) return WindowKind::normal;
  const auto is = [&](unsigned long type, const char* name) {
    return type == XInternAtom(display, name, False);
  };
  for (const unsigned long type : *types) {
    if (is(type, "_NET_WM_WINDOW_TYPE_NORMAL")) return WindowKind::normal;
    if (is(type, "_NET_WM_WINDOW_TYPE_DIALOG")) return WindowKind::dialog;
    if (is(type, "_NET_WM_WINDOW_TYPE_DOCK")) return WindowKind::dock;
    if (is(type, "_NET_WM_WINDOW_TYPE_DESKTOP")) return WindowKind::desktop;
  }
  return WindowKind::other;
}

// WM_CLASS holds two NUL-terminated strings, instance and class: "xterm\0XTerm\0" gives "XTerm".
// Without a first NUL there is no class and the result is empty.
std::string classOfWmClass(std::string_view value) {
  const auto end = value.find('\0');
  if (end == std::string_view::npos) return {};
  const std::string_view rest = value.substr(end + 1);
  return std::string(rest.substr(0, rest.find('\0')));
}

// Keeps the order of `windows` but leaves out those that vanished meanwhile, so results are to be
// matched by id and not by position. Without a `desktop`, every window counts as being on the
// current one.
std::vector<WindowFacts> readWindowFacts(Display* display, const std::vector<Window>& windows,
                                         std::optional<unsigned long> desktop) {
  xcb_connection_t* connection = XGetXCBConnection(display);
  const Window root = DefaultRootWindow(display);
  const auto atom = [&](const char* name) {
    // Xlib keeps the atoms it has seen: no round trip after the first list.
    return static_cast<xcb_atom_t>(XInternAtom(display, name, False));
  };
  std::array<xcb_atom_t, kPropertyCount> names{}, types{};
  // Looked up before the batch is sent, because an atom Xlib has not seen yet costs a round trip.
  for (std::size_t i = 0; i < kPropertyCount; ++i) {
    names[i] = atom(kProperties[i].name);
    types[i] = kProperties[i].type ? atom(kProperties[i].type)
                                   : static_cast<xcb_atom_t>(XCB_GET_PROPERTY_TYPE_ANY);
  }
  const xcb_atom_t utf8 = atom("UTF8_STRING");
  const xcb_atom_t hiddenState = atom("_NET_WM_STATE_HIDDEN");
  const xcb_atom_t skipTaskbarState = atom("_NET_WM_STATE_SKIP_TASKBAR");

  std::vector<WindowRequests> requests(windows.size());
  // Sends 13 requests per window without waiting; 50 windows make 650 requests.
  for (std::size_t w = 0; w < windows.size(); ++w) {
    const auto window = static_cast<xcb_window_t>(windows[w]);
    requests[w].attributes = xcb_get_window_attributes(connection, window);
    requests[w].geometry = xcb_get_geometry(connection, window);
    // Geometry is relative to the parent, often a frame made by the window manager, so the
    // position on the root comes from translating the window's own 0,0.
    requests[w].origin =
        xcb_translate_coordinates(connection, window, static_cast<xcb_window_t>(root), 0, 0);
    for (std::size_t i = 0; i < kPropertyCount; ++i) {
      requests[w].properties[i] =
          xcb_get_property(connection, 0, window, names[i], types[i], 0, kMaxPropertyUnits);
    }
  }

  std::vector<WindowFacts> facts;
  for (std::size_t w = 0; w < windows.size(); ++w) {
    xcb_generic_error_t* error = nullptr;
    const auto attributes =
        taken(xcb_get_window_attributes_reply(connection, requests[w].attributes, &error), error);
    const auto geometry =
        taken(xcb_get_geometry_reply(connection, requests[w].geometry, &error), error);
    const auto origin =
        taken(xcb_translate_coordinates_reply(connection, requests[w].origin, &error), error);
    std::array<PropertyValue, kPropertyCount> values;
    // Every reply is fetched before the window can be skipped below; replies not collected would
    // stay queued in the connection.
    for (std::size_t i = 0; i < kPropertyCount; ++i) {
      values[i] = propertyValue(connection, requests[w].properties[i]);
    }
    if (!attributes || !geometry || !origin || !origin->same_screen) continue;

    WindowFacts window;
    window.id = static_cast<std::uint32_t>(windows[w]);
    const DisplayBounds client{
        static_cast<double>(origin->dst_x), static_cast<double>(origin->dst_y),
        static_cast<double>(geometry->width), static_cast<double>(geometry->height)};
    window.frame = outerFrame(client, edgesOf(values[kFrameExtents].items()),
                              edgesOf(values[kGtkFrameExtents].items()));
    if (const auto pid = values[kPid].item()) window.pid = static_cast<std::int32_t>(*pid);
    if (const auto wmClass = values[kClass].text(XCB_ATOM_STRING)) {
      window.app = classOfWmClass(*wmClass);
    }
    if (window.app.empty() && window.pid) window.app = commandName(*window.pid);
    // A _NET_WM_NAME of the right type wins even when it is empty; WM_NAME is consulted only
    // without one.
    if (auto title = values[kNetName].text(utf8)) {
      window.title = std::move(*title);
    } else {
      window.title = legacyTitle(display, values[kName]);
    }
    window.kind = windowKindOf(display, values[kType].items());
    window.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    if (const auto states = values[kState].items()) {
      for (const unsigned long state : *states) {
        if (state == hiddenState) window.hidden = true;
        if (state == skipTaskbarState) window.skipTaskbar = true;
      }
    }
    const auto on = values[kDesktop].item();
    // A window that names no desktop counts as being on the current one.
    window.onCurrentDesktop = !on || !desktop || *on == kAllDesktops || *on == *desktop;
    if (const auto opacity = values[kOpacity].item()) {
      // Maps the full 32-bit range to 0 through 1: 0xFFFFFFFF gives 1.0 and 0x7FFFFFFF about 0.5.
      window.opacity = static_cast<double>(*opacity & 0xFFFFFFFF) / 0xFFFFFFFF;
    }
    facts.push_back(std::move(window));
  }
  return facts;
}

}  // namespace tovrane
