/*
 * Finds the focused element through AT-SPI and hands it, with a matching desktop entry, to a
 * callback on a dedicated thread. run queues a request and wakes the main loop; drain takes
 * requests one by one, and probe connects on first use, dispatches waiting events, picks the
 * element and calls the work. Focus events keep a remembered element, which focusedElement checks
 * before it walks the active window. Callers and the thread share the mutex-guarded queue, while
 * the listener, flags and remembered element belong to the probe thread.
 */
#include "platform/linux/atspi_focus_probe.h"

#include <atspi/atspi.h>
#include <gio/gdesktopappinfo.h>

#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace tovrane {

// Named, not anonymous: the probe's Impl holds these types.
namespace atspi_probe {

constexpr int kCallTimeoutMs = 300;
// The walk through the active window visits at most this many elements.
constexpr int kMaxWalk = 2'000;

// Nulling the pointer lets callers pass the same variable to the next call, since GLib expects an
// empty GError* going in.
void clearError(GError*& error) {
  if (error != nullptr) g_error_free(error);
  error = nullptr;
}

// The state set is a new reference, released here. An element whose states cannot be fetched
// counts as not having the state.
bool hasAtspiState(AtspiAccessible* element, AtspiStateType state) {
  AtspiStateSet* states = atspi_accessible_get_state_set(element);
  if (states == nullptr) return false;
  const bool has = atspi_state_set_contains(states, state);
  g_object_unref(states);
  return has;
}

// An owned reference to a GObject.
template <typename T>
struct GObjectRef {
  T* object = nullptr;
  GObjectRef() = default;
  explicit GObjectRef(T* owned) : object(owned) {}
  GObjectRef(const GObjectRef&) = delete;
  GObjectRef& operator=(const GObjectRef&) = delete;
  GObjectRef(GObjectRef&& other) noexcept : object(std::exchange(other.object, nullptr)) {}
  GObjectRef& operator=(GObjectRef&& other) noexcept {
    // exchange empties the source before reset runs, so moving an object onto itself keeps it:
    // reset finds null, unreferences nothing and stores the same pointer again.
    reset(std::exchange(other.object, nullptr));
    return *this;
  }
  ~GObjectRef() { reset(); }
  void reset(T* owned = nullptr) {
    if (object != nullptr) g_object_unref(object);
    object = owned;
  }
  T* get() const { return object; }
};

// Borrows the element and owns its text interface, so it must not outlive the reference that probe
// holds. The text queries give nullopt when the element has no text interface.
class AtspiElement final : public FocusedElement {
 public:
  explicit AtspiElement(AtspiAccessible* element)
      : element_(element), text_(atspi_accessible_get_text_iface(element)) {
    GError* error = nullptr;
    role_ = atspi_accessible_get_role(element, &error);
    clearError(error);
  }

  bool editable() override {
    // These roles count as editable whatever their state says; only the other roles cost a call
    // for the state set.
    return role_ == ATSPI_ROLE_ENTRY || role_ == ATSPI_ROLE_TEXT ||
           role_ == ATSPI_ROLE_PASSWORD_TEXT || role_ == ATSPI_ROLE_COMBO_BOX ||
           hasAtspiState(element_, ATSPI_STATE_EDITABLE);
  }
  bool secure() override { return role_ == ATSPI_ROLE_PASSWORD_TEXT; }

  std::optional<long> caret() override {
    if (text_.get() == nullptr) return std::nullopt;
    GError* error = nullptr;
    const gint offset = atspi_text_get_caret_offset(text_.get(), &error);
    // Offset 0 is a valid caret position, so failure is read from the error, and noted before
    // clearError resets it.
    const bool failed = error != nullptr;
    clearError(error);
    if (failed) return std::nullopt;
    return offset;
  }

  std::optional<std::string> text(long start, long end) override {
    if (text_.get() == nullptr) return std::nullopt;
    GError* error = nullptr;
    gchar* chars =
        atspi_text_get_text(text_.get(), static_cast<gint>(start), static_cast<gint>(end), &error);
    clearError(error);
    if (chars == nullptr) return std::nullopt;
    std::string value(chars);
    g_free(chars);
    return value;
  }

  std::optional<std::string> fontSize(long offset) override {
    if (text_.get() == nullptr) return std::nullopt;
    GError* error = nullptr;
    static char kSize[] = "size";
    gchar* value =
        atspi_text_get_text_attribute_value(text_.get(), static_cast<gint>(offset), kSize, &error);
    clearError(error);
    if (value != nullptr && *value != '\0') {
      std::string size(value);
      g_free(value);
      return size;
    }
    g_free(value);
    // A field in one font reports it among its default attributes only.
    GHashTable* defaults = atspi_text_get_default_attributes(text_.get(), &error);
    clearError(error);
    if (defaults == nullptr) return std::nullopt;
    std::optional<std::string> size;
    if (const auto* found = static_cast<const gchar*>(g_hash_table_lookup(defaults, kSize))) {
      size = found;
    }
    g_hash_table_unref(defaults);
    return size;
  }

  std::optional<DisplayBounds> extents() override {
    GObjectRef<AtspiComponent> component(atspi_accessible_get_component_iface(element_));
    if (component.get() == nullptr) return std::nullopt;
    GError* error = nullptr;
    AtspiRect* rect = atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, &error);
    clearError(error);
    if (rect == nullptr) return std::nullopt;
    const DisplayBounds bounds{static_cast<double>(rect->x), static_cast<double>(rect->y),
                               static_cast<double>(rect->width), static_cast<double>(rect->height)};
    g_free(rect);
    return bounds;
  }

 private:
  AtspiAccessible* element_;
  GObjectRef<AtspiText> text_;
  AtspiRole role_ = ATSPI_ROLE_INVALID;
};

}  // namespace atspi_probe

using namespace atspi_probe;

struct AtspiFocusProbe::Impl {
  struct Request {
    std::vector<std::string> candidates;
    Work work;
  };

  Impl() : context(g_main_context_default()), loop(g_main_loop_new(context, FALSE)) {
    thread = std::thread([this] {
      // Held from before the loop until after forgetFocus, so no other thread can take the context
      // while the listener is being removed.
      g_main_context_acquire(context);
      g_main_loop_run(loop);
      forgetFocus();
      g_main_context_release(context);
    });
  }

  ~Impl() { stop(); }

  void stop() {
    // A joined thread is no longer joinable, so a second stop, such as the destructor's after an
    // explicit one, returns before it touches the released loop.
    if (!thread.joinable()) return;
    // Quit from inside the loop: a quit before the loop started running would be lost.
    GSource* source = g_idle_source_new();
    g_source_set_callback(
        source,
        [](gpointer loop) {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop, nullptr);
    g_source_attach(source, context);
    g_source_unref(source);
    thread.join();
    g_main_loop_unref(loop);
  }

  // The request is queued before its source is attached, so the drain that source triggers can
  // find it. If an earlier drain has already served it, the later one meets an empty queue and
  // ends.
  void post(Request request) {
    {
      std::lock_guard lock(mutex);
      pending.push_back(std::move(request));
    }
    GSource* source = g_idle_source_new();
    g_source_set_callback(source, &Impl::drainCallback, this, nullptr);
    g_source_attach(source, context);
    g_source_unref(source);
  }

  static gboolean drainCallback(gpointer self) {
    static_cast<Impl*>(self)->drain();
    return G_SOURCE_REMOVE;
  }

  // Probe thread: runs the queued probes, one after the other.
  void drain() {
    // Dispatching pending events below may run another drain: the outer one serves its probes.
    if (draining) return;
    draining = true;
    while (true) {
      Request request;
      {
        std::lock_guard lock(mutex);
        if (pending.empty()) break;
        // Taken out under the lock but run outside it, so callers can post while a probe waits on
        // the bus.
        request = std::move(pending.front());
        pending.pop_front();
      }
      probe(request);
    }
    draining = false;
  }

  void probe(Request& request) {
    start();
    // Focus events that arrived meanwhile name the element before the probe looks.
    while (g_main_context_iteration(context, FALSE)) {
    }
    // Looked up even when there is no accessibility, so the work can still get an app ID along
    // with a null element.
    const std::optional<std::string> appID = knownDesktopEntry(request.candidates);
    GObjectRef<AtspiAccessible> focused = ready ? focusedElement() : GObjectRef<AtspiAccessible>();
    if (focused.get() == nullptr) {
      request.work(nullptr, appID);
      return;
    }
    // Lives on this stack frame, and `focused` keeps the underlying object alive beside it: the
    // pointer given to the work is valid only during the call.
    AtspiElement element(focused.get());
    request.work(&element, appID);
  }

  // Connects to the accessibility bus on first use. Without a session bus libdbus would start
  // one through X11, which would outlive us: then there is no accessibility.
  void start() {
    if (started) return;
    // Set before the checks, so a failed first attempt is not repeated: `ready` stays false and
    // later probes report no element.
    started = true;
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (bus == nullptr || *bus == '\0') return;
    // atspi_init returns 0 on success and 1 when it was already initialised; larger values are
    // errors.
    if (atspi_init() > 1) return;
    atspi_set_timeout(kCallTimeoutMs, kCallTimeoutMs);
    listener = atspi_event_listener_new_simple(&Impl::onFocusEvent, nullptr);
    GError* error = nullptr;
    atspi_event_listener_register(listener, "object:state-changed:focused", &error);
    clearError(error);
    current = this;
    ready = true;
  }

  // libatspi hands each listener a copy of the event that the listener frees.
  static void onFocusEvent(const AtspiEvent* given) {
    if (given == nullptr) return;
    auto* event = const_cast<AtspiEvent*>(given);
    // detail1 is 0 when an element loses the focus. Such an event leaves the remembered element in
    // place, and focusedElement tests its state again before using it.
    if (current != nullptr && event->source != nullptr && event->detail1 != 0) {
      // The extra reference keeps the element alive after the event, which holds its own, is freed
      // below.
      current->lastFocused.reset(static_cast<AtspiAccessible*>(g_object_ref(event->source)));
    }
    g_boxed_free(ATSPI_TYPE_EVENT, event);
  }

  // Runs on the probe thread once the loop has ended. With `current` cleared, an event that still
  // arrives is freed and otherwise ignored.
  void forgetFocus() {
    lastFocused.reset();
    if (listener != nullptr) {
      GError* error = nullptr;
      atspi_event_listener_deregister(listener, "object:state-changed:focused", &error);
      clearError(error);
      g_object_unref(listener);
      listener = nullptr;
    }
    current = nullptr;
  }

  GObjectRef<AtspiAccessible> focusedElement() {
    // The state is asked for afresh, because the remembered element may have lost the focus since
    // its event. The caller gets a second reference, so a new event replacing lastFocused cannot
    // free the element in use.
    if (lastFocused.get() != nullptr && hasAtspiState(lastFocused.get(), ATSPI_STATE_FOCUSED)) {
      return GObjectRef<AtspiAccessible>(
          static_cast<AtspiAccessible*>(g_object_ref(lastFocused.get())));
    }
    return searchActiveWindow();
  }

  // The focused element inside the active top-level window of any application.
  static GObjectRef<AtspiAccessible> searchActiveWindow() {
    GObjectRef<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (desktop.get() == nullptr) return {};
    // One budget for the whole search: if several windows claim to be active, a later one gets
    // what the earlier ones left.
    int budget = kMaxWalk;
    GError* error = nullptr;
    const gint apps = atspi_accessible_get_child_count(desktop.get(), &error);
    clearError(error);
    for (gint a = 0; a < apps; ++a) {
      GObjectRef<AtspiAccessible> app(
          atspi_accessible_get_child_at_index(desktop.get(), a, &error));
      clearError(error);
      if (app.get() == nullptr) continue;
      const gint windows = atspi_accessible_get_child_count(app.get(), &error);
      clearError(error);
      for (gint w = 0; w < windows; ++w) {
        GObjectRef<AtspiAccessible> window(
            atspi_accessible_get_child_at_index(app.get(), w, &error));
        clearError(error);
        if (window.get() == nullptr || !hasAtspiState(window.get(), ATSPI_STATE_ACTIVE)) continue;
        if (auto found = searchFocused(window.get(), budget); found.get() != nullptr) {
          return found;
        }
      }
    }
    return {};
  }

  // Searches depth first and tests an element before its children. Counting down from 2000, the
  // 2000th element leaves the budget at 0: it is still tested, but its children are not visited.
  static GObjectRef<AtspiAccessible> searchFocused(AtspiAccessible* element, int& budget) {
    if (--budget < 0) return {};
    if (hasAtspiState(element, ATSPI_STATE_FOCUSED)) {
      return GObjectRef<AtspiAccessible>(static_cast<AtspiAccessible*>(g_object_ref(element)));
    }
    GError* error = nullptr;
    const gint children = atspi_accessible_get_child_count(element, &error);
    clearError(error);
    for (gint i = 0; i < children && budget > 0; ++i) {
      GObjectRef<AtspiAccessible> child(atspi_accessible_get_child_at_index(element, i, &error));
      clearError(error);
      // Elements that are not showing are dropped before the recursion, so their whole branch uses
      // up no budget.
      if (child.get() == nullptr || !hasAtspiState(child.get(), ATSPI_STATE_SHOWING)) continue;
      if (auto found = searchFocused(child.get(), budget); found.get() != nullptr) return found;
    }
    return {};
  }

  // The order of the candidates decides: if the first has no desktop entry and the second has one,
  // the second is returned exactly as it was given.
  static std::optional<std::string> knownDesktopEntry(const std::vector<std::string>& ids) {
    for (const auto& id : ids) {
      GDesktopAppInfo* info = g_desktop_app_info_new(id.c_str());
      if (info == nullptr) continue;
      g_object_unref(info);
      return id;
    }
    return std::nullopt;
  }

  // The one probe whose listener receives the events (libatspi's callbacks carry no data).
  static inline Impl* current = nullptr;

  GMainContext* context;
  GMainLoop* loop;
  std::mutex mutex;
  std::deque<Request> pending;
  // Probe thread.
  bool draining = false;
  bool started = false;
  bool ready = false;
  AtspiEventListener* listener = nullptr;
  GObjectRef<AtspiAccessible> lastFocused;
  std::thread thread;
};

AtspiFocusProbe::AtspiFocusProbe() : impl_(std::make_unique<Impl>()) {}

AtspiFocusProbe::~AtspiFocusProbe() = default;

// Returns as soon as the request is queued; the work runs later, on the probe thread.
void AtspiFocusProbe::run(std::vector<std::string> appIDCandidates, Work work) {
  impl_->post({std::move(appIDCandidates), std::move(work)});
}

void AtspiFocusProbe::stop() { impl_->stop(); }

}  // namespace tovrane
