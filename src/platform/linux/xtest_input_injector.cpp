#include "platform/linux/xtest_input_injector.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <linux/input-event-codes.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/linux/spare_keycodes.h"
#include "platform/linux/wheel_click_accumulator.h"
#include "platform/linux/x11_connection.h"
#include "platform/linux/xkb_typing_keymap.h"

namespace tovrane {

namespace {

constexpr unsigned kLeftButton = 1;
constexpr unsigned kRightButton = 3;
constexpr unsigned kWheelUp = 4;
constexpr unsigned kWheelDown = 5;
constexpr unsigned kWheelLeft = 6;
constexpr unsigned kWheelRight = 7;
// A validated scroll is at most 4096 pixels (137 clicks); anything beyond this is not posted,
// so a wild value cannot keep the main thread busy.
constexpr std::int64_t kMaxClicksPerScroll = 1000;
// Positions beyond this are no desktop's; they are ignored rather than overflow an int.
constexpr double kMaxCoordinate = 1 << 30;

constexpr PhysicalKey kShiftKey{KEY_LEFTSHIFT, XK_Shift_L};
constexpr PhysicalKey kControlKey{KEY_LEFTCTRL, XK_Control_L};
constexpr PhysicalKey kAltKey{KEY_LEFTALT, XK_Alt_L};
constexpr int kEvdevToXKeycode = 8;
// While a ping is unanswered, typing that waits for a spare keycode looks again this often.
constexpr std::chrono::milliseconds kPingPoll{2};

// The keysym that types a character: Latin-1 characters are their own keysyms, the rest of
// Unicode lives at 0x01000000 + code point. Control characters other than tab and line breaks
// have no key; 0 then.
KeySym keysymForCharacter(char32_t c) {
  if (c == u'\n' || c == u'\r') return XK_Return;
  if (c == u'\t') return XK_Tab;
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return 0;
  if (c <= 0xFF) return c;
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return 0;
  return 0x01000000 | c;
}

// One character of UTF-16 text and the offset just past it; an unpaired surrogate is a
// character of its own, which has no keysym.
struct Character {
  char32_t codePoint = 0;
  std::size_t end = 0;
};

Character characterAt(std::u16string_view units, std::size_t at) {
  const char16_t unit = units[at];
  const bool high = unit >= 0xD800 && unit <= 0xDBFF;
  if (high && at + 1 < units.size() && units[at + 1] >= 0xDC00 && units[at + 1] <= 0xDFFF) {
    return {0x10000 + ((char32_t(unit) - 0xD800) << 10) + (units[at + 1] - 0xDC00), at + 2};
  }
  return {unit, at + 1};
}

}  // namespace

struct XTestInputInjector::Impl : std::enable_shared_from_this<Impl> {
  // A key to press for one character: the keycode, and whether Shift goes with it.
  using Placement = XkbTypingKeymap::Placement;

  Impl(TaskQueue& queue, const char* displayName)
      : mainQueue(queue), connection(displayName), spares(kSpareSettle, kUnansweredPing) {}

  Display* display() const { return connection.get(); }

  void open() {
    if (display() != nullptr) return;
    Display* opened = connection.open();
    if (opened == nullptr) return;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    xtest = XTestQueryExtension(opened, &eventBase, &errorBase, &major, &minor) == True;
    XDisplayKeycodes(opened, &minKeycode, &maxKeycode);
    int opcode = 0;
    major = XkbMajorVersion;
    minor = XkbMinorVersion;
    xkb = XkbQueryExtension(opened, &opcode, &xkbEventBase, &errorBase, &major, &minor) == True;
    // Keymap changes tell us to read the keymap again; typing reads it only then.
    constexpr unsigned kKeymapEvents = XkbMapNotifyMask | XkbNewKeyboardNotifyMask;
    if (xkb) {
      XkbSelectEvents(opened, XkbUseCoreKbd, kKeymapEvents, kKeymapEvents);
      // A layout switch or Caps Lock changes which key types a character; Shift does not.
      constexpr unsigned long kStateChanges = XkbGroupStateMask | XkbModifierLockMask;
      XkbSelectEventDetails(opened, XkbUseCoreKbd, XkbStateNotify, kStateChanges, kStateChanges);
    }
    ownKeymapChanges.clear();
    typingKeymapStale = true;
    wmProtocols = XInternAtom(opened, "WM_PROTOCOLS", False);
    netWmPing = XInternAtom(opened, "_NET_WM_PING", False);
    focusSeen = 0;
    focusPingable = 0;
    pingTarget = 0;
  }

  void close() {
    if (display() == nullptr) return;
    releaseHeldKeys();
    restoreRemaps();
    connection.close();
  }

  // The display when events can be posted, after dropping what the server sent us unasked
  // (MappingNotify reaches every client; nothing else reads this connection).
  Display* ready() { return readyAfterDraining(QueuedAfterFlush); }
  // The same for pointer input, which depends on none of those events: only what earlier
  // replies brought in is dropped, so a move waits for no read from the server.
  Display* readyForPointer() { return readyAfterDraining(QueuedAlready); }

  Display* readyAfterDraining(int queueMode) {
    if (display() == nullptr || !xtest) return nullptr;
    while (XEventsQueued(display(), queueMode) > 0) {
      XEvent event;
      XNextEvent(display(), &event);
      if (xkb && event.type == xkbEventBase) noteKeymapEvent(reinterpret_cast<XkbEvent&>(event));
      if (event.type == ClientMessage) notePingAnswer(event.xclient);
    }
    return display();
  }

  // Our own changes of lent keys are already in the keymap we hold; any other change means the
  // layout changed (or another program remapped keys): read the keymap again before typing.
  void noteKeymapEvent(const XkbEvent& event) {
    if (event.any.xkb_type == XkbStateNotify) typingKeymap.stateChanged();
    if (event.any.xkb_type == XkbNewKeyboardNotify) typingKeymapStale = true;
    if (event.any.xkb_type != XkbMapNotify) return;
    const XkbMapNotifyEvent& map = event.map;
    const std::pair<int, int> range{map.first_key_sym, map.num_key_syms};
    if ((map.changed & XkbKeySymsMask) != 0 && !ownKeymapChanges.empty() &&
        ownKeymapChanges.front() == range) {
      ownKeymapChanges.pop_front();
      return;
    }
    typingKeymapStale = true;
  }

  // The layout's keymap for typing, read again after a change, and its state (active group,
  // locked modifiers) read afresh: the user may switch layouts at any time.
  bool prepareTyping() {
    if (!xkb) return false;
    if (typingKeymapStale || !typingKeymap.loaded()) {
      if (!typingKeymap.load(display())) return false;
      typingKeymapStale = false;
      ownKeymapChanges.clear();
      // Keycodes we lent stay ours while they carry what we put there; a new layout clears them.
      std::vector<SpareKeycodes::Current> pool;
      for (const KeyCode keycode : typingKeymap.unmappedKeycodes()) {
        for (const bool shifted : {false, true}) pool.push_back({{keycode, shifted}, 0});
      }
      for (const KeyCode keycode : spares.keycodes()) {
        std::vector<SpareKeycodes::Current> levels;
        bool ours = true;
        for (const bool shifted : {false, true}) {
          const SpareKeycodes::Slot slot{keycode, shifted};
          const KeySym carried = typingKeymap.keysymAt(keycode, shifted ? 1 : 0);
          ours = ours && (carried == NoSymbol || spares.carrying(toKeysym(carried)) == slot);
          levels.push_back({slot, toKeysym(carried)});
        }
        if (ours) pool.insert(pool.end(), levels.begin(), levels.end());
      }
      std::vector<KeyCode> keycodes;
      for (const SpareKeycodes::Current& current : pool) keycodes.push_back(current.slot.keycode);
      typingKeymap.follow(display(), keycodes);
      // Without a Shift key in the layout, the shifted levels cannot be typed.
      if (typingKeymap.shiftKeycode() == 0) {
        std::erase_if(pool, [](const SpareKeycodes::Current& c) { return c.slot.shifted; });
      }
      spares.setSlots(pool);
    }
    typingKeymap.follow(display(), spares.keycodes());
    return true;
  }

  static SpareKeycodes::Keysym toKeysym(KeySym keysym) {
    return static_cast<SpareKeycodes::Keysym>(keysym);
  }

  // Keyboard operations read the keymap afresh: the user may switch layouts at any time, and
  // Xlib's own cache follows only when the client handles MappingNotify.
  void loadKeymap() {
    const int count = maxKeycode - minKeycode + 1;
    int perKeycode = 0;
    KeySym* syms =
        XGetKeyboardMapping(display(), static_cast<KeyCode>(minKeycode), count, &perKeycode);
    keymap.clear();
    symsPerKeycode = 0;
    if (syms == nullptr) return;
    symsPerKeycode = perKeycode;
    keymap.assign(syms, syms + static_cast<std::size_t>(count) * perKeycode);
    XFree(syms);
  }

  KeySym symAt(int keycode, int index) const {
    if (keycode < minKeycode || keycode > maxKeycode || index >= symsPerKeycode) return NoSymbol;
    return keymap[static_cast<std::size_t>(keycode - minKeycode) * symsPerKeycode + index];
  }

  bool isMapped(int keycode) const {
    for (int i = 0; i < symsPerKeycode; ++i) {
      if (symAt(keycode, i) != NoSymbol) return true;
    }
    return false;
  }

  bool produces(int keycode, KeySym keysym) const {
    for (int i = 0; i < symsPerKeycode; ++i) {
      if (symAt(keycode, i) == keysym) return true;
    }
    return false;
  }

  // The key at its evdev position when that key produces the expected keysym; else wherever the
  // keymap has that keysym; else the position regardless, as a positional key code means.
  KeyCode resolve(PhysicalKey key) const {
    const int positional = key.evdevCode + kEvdevToXKeycode;
    const bool inRange = positional >= minKeycode && positional <= maxKeycode;
    if (inRange && produces(positional, key.keysym)) return static_cast<KeyCode>(positional);
    for (int keycode = minKeycode; keycode <= maxKeycode; ++keycode) {
      if (produces(keycode, key.keysym)) return static_cast<KeyCode>(keycode);
    }
    if (inRange && isMapped(positional)) return static_cast<KeyCode>(positional);
    return 0;
  }

  void fakeKey(KeyCode keycode, bool down) {
    if (keycode != 0) XTestFakeKeyEvent(display(), keycode, down ? True : False, CurrentTime);
  }

  void setModifier(bool& held, bool wanted, PhysicalKey key) {
    if (held == wanted) return;
    fakeKey(resolve(key), wanted);
    held = wanted;
  }

  // Presses and releases modifier keys until exactly `wanted` are held by us.
  void holdModifiers(KeyModifiers wanted) {
    setModifier(heldModifiers.control, wanted.control, kControlKey);
    setModifier(heldModifiers.alt, wanted.alt, kAltKey);
    setModifier(heldModifiers.shift, wanted.shift, kShiftKey);
  }

  void releaseHeldKeys() {
    if (!xtest) return;
    for (const auto& [evdev, keycode] : pressedKeys) fakeKey(keycode, false);
    pressedKeys.clear();
    if (heldModifiers.any()) {
      loadKeymap();
      holdModifiers({});
    }
    XFlush(display());
  }

  // The focused application's top-level window when it answers _NET_WM_PING; 0 otherwise.
  Window pingableFocus() {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display(), &focus, &revert);
    if (focus == focusSeen) return focusPingable;
    focusSeen = focus;
    focusPingable = 0;
    const Window root = DefaultRootWindow(display());
    X11ErrorTrap trap(display());  // the window may go at any moment
    for (Window window = focus; window > PointerRoot && window != root;) {
      Atom* protocols = nullptr;
      int count = 0;
      if (XGetWMProtocols(display(), window, &protocols, &count) != 0) {
        const bool pings = std::find(protocols, protocols + count, netWmPing) != protocols + count;
        XFree(protocols);
        if (pings) {
          focusPingable = window;
          break;
        }
      }
      Window parent = 0, treeRoot = 0;
      Window* children = nullptr;
      unsigned childCount = 0;
      if (XQueryTree(display(), window, &treeRoot, &parent, &children, &childCount) == 0) break;
      if (children != nullptr) XFree(children);
      window = parent;
    }
    return focusPingable;
  }

  // Asks the focused application to answer once it has read every event sent to it so far: its
  // answer confirms the batch of keys just typed. Returns the batch's number, or 0 when the
  // application does not answer pings (the batch then settles by time alone).
  std::uint64_t pingFocusedWindow() {
    const Window target = pingableFocus();
    if (target == 0) return 0;
    const Window root = DefaultRootWindow(display());
    if (pingTarget == 0) XSelectInput(display(), root, SubstructureNotifyMask);  // answers go there
    pingTarget = target;
    XEvent ping{};
    ping.xclient.type = ClientMessage;
    ping.xclient.window = target;
    ping.xclient.message_type = wmProtocols;
    ping.xclient.format = 32;
    ping.xclient.data.l[0] = static_cast<long>(netWmPing);
    // The timestamp field carries the batch number; the application sends it back unchanged.
    ping.xclient.data.l[1] = static_cast<long>(++pingBatch & 0xFFFFFFFF);
    ping.xclient.data.l[2] = static_cast<long>(target);
    X11ErrorTrap trap(display());
    XSendEvent(display(), target, False, NoEventMask, &ping);
    return pingBatch;
  }

  void notePingAnswer(const XClientMessageEvent& answer) {
    if (answer.message_type != wmProtocols || static_cast<Atom>(answer.data.l[0]) != netWmPing) {
      return;
    }
    const auto batch = static_cast<std::uint64_t>(answer.data.l[1]) & 0xFFFFFFFF;
    if (batch == 0 || batch > pingBatch) return;  // the window manager's own ping
    spares.confirm(batch);
    if (batch == pingBatch && pingTarget != 0) {
      XSelectInput(display(), DefaultRootWindow(display()), NoEventMask);
      pingTarget = 0;
    }
  }

  // Makes the keymap changes of lending or giving back keycodes, as one change. False when the
  // keymap no longer holds what we expected: it changed meanwhile, and is read again.
  bool changeKeys(const std::vector<XkbTypingKeymap::KeyChange>& changes) {
    if (changes.empty()) return true;
    // A keymap change the server refuses must not end the process.
    X11ErrorTrap trap(display());
    const auto range = typingKeymap.setKeys(display(), changes);
    if (range) {
      ownKeymapChanges.push_back(*range);
    } else {
      typingKeymapStale = true;
    }
    return range.has_value();
  }

  // The keymap change of a keycode as the pool holds it now, towards the same symbols.
  XkbTypingKeymap::KeyChange unchanged(SpareKeycodes::Keycode keycode) const {
    XkbTypingKeymap::KeyChange change;
    change.keycode = keycode;
    change.from = {spares.carries({keycode, false}), spares.carries({keycode, true})};
    change.to = change.from;
    return change;
  }

  void restoreRemaps() {
    if (display() == nullptr) return;
    std::vector<XkbTypingKeymap::KeyChange> changes;
    for (const SpareKeycodes::Keycode keycode : spares.keycodes()) {
      XkbTypingKeymap::KeyChange change = unchanged(keycode);
      change.to = {NoSymbol, NoSymbol};
      if (change.from != change.to) changes.push_back(change);
    }
    spares.takeLent();
    changeKeys(changes);
  }

  // The key that types the character from the layout, else from the spare levels lent now.
  std::optional<Placement> placementOf(char32_t codePoint, KeySym keysym) const {
    if (const auto lent = spares.carrying(toKeysym(keysym))) {
      return Placement{lent->keycode, lent->shifted};
    }
    return typingKeymap.find(codePoint == U'\n' ? U'\r' : codePoint);
  }

  bool lendBatch(std::u16string_view units, std::u16string_view following,
                 SpareKeycodes::TimePoint now, std::vector<XkbTypingKeymap::KeyChange>& changes);

  TypedText type(std::u16string_view units, std::u16string_view following);

  // Gives the lent keycodes back once applications have long read their keys.
  void scheduleRestore() {
    const std::uint64_t generation = ++restoreGeneration;
    std::weak_ptr<Impl> weak = weak_from_this();
    mainQueue.postAfter(kRemapHold, [weak, generation] {
      const std::shared_ptr<Impl> impl = weak.lock();
      if (impl && impl->restoreGeneration == generation) impl->restoreRemaps();
    });
  }

  void postButton(MouseButton button, bool down) {
    if (readyForPointer() == nullptr) return;
    XTestFakeButtonEvent(display(), button == MouseButton::right ? kRightButton : kLeftButton,
                         down ? True : False, CurrentTime);
    XFlush(display());
  }

  void postWheel(std::int64_t clicks, unsigned positiveButton, unsigned negativeButton) {
    const unsigned button = clicks > 0 ? positiveButton : negativeButton;
    const std::int64_t count = std::min(clicks < 0 ? -clicks : clicks, kMaxClicksPerScroll);
    for (std::int64_t i = 0; i < count; ++i) {
      XTestFakeButtonEvent(display(), button, True, CurrentTime);
      XTestFakeButtonEvent(display(), button, False, CurrentTime);
    }
  }

  TaskQueue& mainQueue;
  X11Display connection;
  bool xtest = false;
  int minKeycode = 8;
  int maxKeycode = 255;
  int symsPerKeycode = 0;
  std::vector<KeySym> keymap;
  KeyModifiers heldModifiers;
  // The keycode each key went down on, so its key up matches even if the keymap changed.
  std::map<std::uint16_t, KeyCode> pressedKeys;
  bool xkb = false;
  int xkbEventBase = 0;
  // Ranges of our keymap changes whose notifications have not come back yet.
  std::deque<std::pair<int, int>> ownKeymapChanges;
  bool typingKeymapStale = true;
  XkbTypingKeymap typingKeymap;
  SpareKeycodes spares;
  Atom wmProtocols = 0;
  Atom netWmPing = 0;
  // The focus window last looked at and its top-level window that answers pings (0: none).
  Window focusSeen = 0;
  Window focusPingable = 0;
  // Where the last ping went while its answer is awaited (0: none awaited).
  Window pingTarget = 0;
  std::uint64_t pingBatch = 0;
  std::uint64_t restoreGeneration = 0;
  WheelClickAccumulator wheel;
};

// Lends spare levels, in one keymap change, to the characters of `units` and `following` that
// have no key, as many as the pool holds after the keysyms those characters find lent already
// (those stay where they are). Nothing is lent until a level is free for each of them: a change
// carrying a few keys at a time would make every X client reload the keymap again and again.
bool XTestInputInjector::Impl::lendBatch(std::u16string_view units, std::u16string_view following,
                                         SpareKeycodes::TimePoint now,
                                         std::vector<XkbTypingKeymap::KeyChange>& changes) {
  std::vector<SpareKeycodes::Keysym> kept;
  std::vector<SpareKeycodes::Keysym> wanted;
  for (const std::u16string_view text : {units, following}) {
    for (std::size_t at = 0; at < text.size() && kept.size() + wanted.size() < spares.size();) {
      const Character character = characterAt(text, at);
      at = character.end;
      const auto keysym = toKeysym(keysymForCharacter(character.codePoint));
      if (keysym == 0 || std::find(kept.begin(), kept.end(), keysym) != kept.end() ||
          std::find(wanted.begin(), wanted.end(), keysym) != wanted.end()) {
        continue;
      }
      if (spares.carrying(keysym)) {
        kept.push_back(keysym);
      } else if (!typingKeymap.find(character.codePoint == U'\n' ? U'\r' : character.codePoint)) {
        wanted.push_back(keysym);
      }
    }
  }
  if (wanted.empty() || spares.reusable(now, kept) < wanted.size()) return false;
  std::vector<XkbTypingKeymap::KeyChange> pool;
  for (const SpareKeycodes::Keycode keycode : spares.keycodes()) pool.push_back(unchanged(keycode));
  for (const SpareKeycodes::Keysym keysym : wanted) {
    if (!spares.lend(keysym, now, kept)) break;
  }
  for (XkbTypingKeymap::KeyChange& change : pool) {
    change.to = unchanged(change.keycode).to;
    if (change.to != change.from) changes.push_back(change);
  }
  return true;
}

TypedText XTestInputInjector::Impl::type(std::u16string_view units, std::u16string_view following) {
  using SteadyClock = std::chrono::steady_clock;
  const SteadyClock::time_point now = SteadyClock::now();
  std::vector<Placement> keys;
  std::vector<XkbTypingKeymap::KeyChange> lent;
  bool batchLent = false;
  TypedText typed;
  while (typed.units < units.size()) {
    const Character character = characterAt(units, typed.units);
    const KeySym keysym = keysymForCharacter(character.codePoint);
    std::optional<Placement> placement;
    if (keysym != 0) placement = placementOf(character.codePoint, keysym);
    if (keysym != 0 && !placement && !spares.empty()) {
      // One batch per call: the keys typed so far must be read before their levels change.
      if (!batchLent) batchLent = lendBatch(units, following, now, lent);
      placement = placementOf(character.codePoint, keysym);
      if (!placement) {
        typed.retryAfter = spares.waitForReuse(now);
        break;
      }
    }
    if (placement) keys.push_back(*placement);
    typed.units = character.end;
  }
  if (!changeKeys(lent)) return {0, kPingPoll};  // the layout changed: look again
  bool usedSpare = false;
  // Shift is the active group's own Shift key, pressed only around the keys that need it.
  const KeyCode shift = typingKeymap.shiftKeycode();
  bool shifted = false;
  for (const Placement& key : keys) {
    if (key.shifted != shifted) fakeKey(shift, key.shifted);
    shifted = key.shifted;
    fakeKey(key.keycode, true);
    fakeKey(key.keycode, false);
    usedSpare = usedSpare || spares.has(key.keycode);
  }
  if (shifted) fakeKey(shift, false);
  if (usedSpare) {
    const std::uint64_t batch = pingFocusedWindow();
    // Without an answer to wait for, the settle counts from when the server delivered the keys.
    if (batch == 0) {
      XSync(display(), False);
    } else {
      XFlush(display());
    }
    const SteadyClock::time_point delivered = SteadyClock::now();
    for (const Placement& key : keys) {
      if (spares.has(key.keycode)) spares.typed({key.keycode, key.shifted}, delivered, batch);
    }
    scheduleRestore();
  } else {
    XFlush(display());
  }
  // The answer to a ping frees keycodes sooner: look again shortly.
  if (pingTarget != 0 && typed.retryAfter > kPingPoll) typed.retryAfter = kPingPoll;
  return typed;
}

XTestInputInjector::XTestInputInjector(TaskQueue& mainQueue, const char* displayName)
    : impl_(std::make_shared<Impl>(mainQueue, displayName)) {
  impl_->open();
}

XTestInputInjector::~XTestInputInjector() { impl_->close(); }

bool XTestInputInjector::canInject() {
  impl_->open();
  return impl_->display() != nullptr && impl_->xtest;
}

std::optional<PointerPoint> XTestInputInjector::pointerLocation() {
  Display* display = impl_->readyForPointer();
  if (display == nullptr) return std::nullopt;
  Window root = 0, child = 0;
  int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
  unsigned mask = 0;
  if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &windowX,
                     &windowY, &mask)) {
    return std::nullopt;  // the pointer is on another screen of this server
  }
  return PointerPoint{double(rootX), double(rootY)};
}

void XTestInputInjector::moveTo(PointerPoint point) {
  Display* display = impl_->readyForPointer();
  if (display == nullptr || !std::isfinite(point.x) || !std::isfinite(point.y)) return;
  if (std::abs(point.x) > kMaxCoordinate || std::abs(point.y) > kMaxCoordinate) return;
  XTestFakeMotionEvent(display, DefaultScreen(display), static_cast<int>(std::lround(point.x)),
                       static_cast<int>(std::lround(point.y)), CurrentTime);
  XFlush(display);
}

void XTestInputInjector::moveBy(int dx, int dy) {
  Display* display = impl_->readyForPointer();
  if (display == nullptr) return;
  XTestFakeRelativeMotionEvent(display, dx, dy, CurrentTime);
  XFlush(display);
}

void XTestInputInjector::buttonDown(MouseButton button) { impl_->postButton(button, true); }

void XTestInputInjector::buttonUp(MouseButton button) { impl_->postButton(button, false); }

void XTestInputInjector::scrollWheel(const Uuid& phone, std::int32_t vertical,
                                     std::int32_t horizontal) {
  Display* display = impl_->readyForPointer();
  if (display == nullptr) return;
  const WheelClicks clicks = impl_->wheel.add(phone, vertical, horizontal);
  impl_->postWheel(clicks.vertical, kWheelUp, kWheelDown);
  impl_->postWheel(clicks.horizontal, kWheelLeft, kWheelRight);
  XFlush(display);
}

void XTestInputInjector::forgetPhone(const Uuid& phone) { impl_->wheel.forget(phone); }

void XTestInputInjector::keyDown(PhysicalKey key, KeyModifiers modifiers) {
  Display* display = impl_->ready();
  if (display == nullptr) return;
  impl_->loadKeymap();
  impl_->holdModifiers(modifiers);
  const KeyCode keycode = impl_->resolve(key);
  if (keycode != 0) {
    impl_->fakeKey(keycode, true);
    impl_->pressedKeys[key.evdevCode] = keycode;
  }
  XFlush(display);
}

void XTestInputInjector::keyUp(PhysicalKey key, KeyModifiers modifiers) {
  Display* display = impl_->ready();
  if (display == nullptr) return;
  impl_->loadKeymap();
  impl_->holdModifiers(modifiers);
  const auto pressed = impl_->pressedKeys.find(key.evdevCode);
  if (pressed != impl_->pressedKeys.end()) {
    impl_->fakeKey(pressed->second, false);
    impl_->pressedKeys.erase(pressed);
  } else {
    impl_->fakeKey(impl_->resolve(key), false);
  }
  impl_->holdModifiers({});
  XFlush(display);
}

TypedText XTestInputInjector::typeText(std::u16string_view units, std::u16string_view following) {
  // Without a desktop to type on, the text is dropped rather than kept waiting.
  if (impl_->ready() == nullptr || !impl_->prepareTyping()) return {units.size(), {}};
  if (impl_->heldModifiers.any()) {
    impl_->loadKeymap();
    impl_->holdModifiers({});  // a key went down with modifiers and never came up
  }
  const TypedText typed = impl_->type(units, following);
  return typed;
}

}  // namespace tovrane
