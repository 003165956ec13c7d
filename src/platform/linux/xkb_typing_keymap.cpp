/*
 * Keeps a client-side copy of the server's keymap and derives from it a table from characters to
 * key presses, so find() needs no request to the server. load() replaces the copy and marks the
 * table outdated; follow() then reads group and locks and rebuilds it, so it has to run after
 * load() or stateChanged() and before find(). setKeys() goes the other way: it edits a freshly
 * loaded copy and sends it back.
 */
#include "platform/linux/xkb_typing_keymap.h"

#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>

#include "platform/linux/x11_connection.h"

namespace tovrane {

namespace {

// The group a key uses when the keyboard's group is `group`: keys with fewer groups wrap,
// clamp or redirect, as each key says.
int effectiveGroup(XkbDescPtr xkb, KeyCode keycode, int group) {
  const int groups = XkbKeyNumGroups(xkb, keycode);
  if (groups == 0) return -1;
  if (group < groups) return group;
  const unsigned char info = XkbKeyGroupInfo(xkb, keycode);
  switch (XkbOutOfRangeGroupAction(info)) {
    case XkbClampIntoRange:
      return groups - 1;
    case XkbRedirectIntoRange: {
      const int target = XkbOutOfRangeGroupNumber(info);
      return target < groups ? target : 0;
    }
    // Wrapping: group 3 on a key with two groups becomes 3 % 2 = 1.
    default:
      return group % groups;
  }
}

// The shift level a key type selects with these modifiers down.
int levelFor(const XkbKeyTypeRec& type, unsigned mods) {
  // Modifiers the type does not use must not spoil the exact match below: with a mask of Shift
  // alone, Shift plus Num Lock still finds the Shift entry.
  mods &= type.mods.mask;
  for (int i = 0; i < type.map_count; ++i) {
    const XkbKTMapEntryRec& entry = type.map[i];
    if (entry.active && entry.mods.mask == mods) return entry.level;
  }
  // A combination without an entry means the first level by XKB's rules, as with Shift plus Caps
  // Lock on the usual alphabetic type, where the two cancel out.
  return 0;
}

}  // namespace

XkbTypingKeymap::~XkbTypingKeymap() {
  if (xkb_ != nullptr) XkbFreeKeyboard(xkb_, XkbAllComponentsMask, True);
}

bool XkbTypingKeymap::load(Display* display) {
  // Fetched before the old map is freed, so a failed read leaves the previous map and index
  // usable.
  XkbDescPtr fresh = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
  if (fresh == nullptr) return false;
  if (xkb_ != nullptr) XkbFreeKeyboard(xkb_, XkbAllComponentsMask, True);
  xkb_ = fresh;
  indexed_ = false;
  stateKnown_ = false;
  return true;
}

void XkbTypingKeymap::follow(Display* display, const std::vector<KeyCode>& skipped) {
  if (xkb_ == nullptr) return;
  if (!stateKnown_) {
    XkbStateRec state{};
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success) return;
    stateKnown_ = true;
    if (state.group != group_ || state.locked_mods != lockedMods_) indexed_ = false;
    group_ = state.group;
    lockedMods_ = state.locked_mods;
  }
  if (!indexed_ || skipped != skipped_) index(skipped);
}

void XkbTypingKeymap::index(const std::vector<KeyCode>& skipped) {
  placements_.clear();
  skipped_ = skipped;
  indexed_ = true;
  shiftKeycode_ = 0;
  // Plain levels first, so that a symbol on two keys is typed without Shift when it can be.
  for (const bool shifted : {false, true}) {
    if (shifted && shiftKeycode_ == 0) break;  // no Shift key to reach the level with
    const unsigned mods = lockedMods_ | (shifted ? ShiftMask : 0u);
    // An int counter, because KeyCode is eight bits wide and would wrap past a highest keycode of
    // 255 without ending the loop.
    for (int keycode = xkb_->min_key_code; keycode <= xkb_->max_key_code; ++keycode) {
      const auto code = static_cast<KeyCode>(keycode);
      if (std::find(skipped.begin(), skipped.end(), code) != skipped.end()) continue;
      const int group = effectiveGroup(xkb_, code, group_);
      if (group < 0) continue;
      const XkbKeyTypeRec* type = XkbKeyKeyType(xkb_, code, group);
      if (type == nullptr) continue;
      const int level = levelFor(*type, mods);
      if (level >= XkbKeyGroupWidth(xkb_, code, group)) continue;
      const KeySym keysym = XkbKeySymEntry(xkb_, code, level, group);
      // The plain pass covers the whole range first, so the shifted pass can rely on this; the
      // lowest keycode with a Shift symbol wins.
      if (!shifted && shiftKeycode_ == 0 && (keysym == XK_Shift_L || keysym == XK_Shift_R)) {
        shiftKeycode_ = code;
      }
      const char32_t character = keysym == NoSymbol ? 0 : xkb_keysym_to_utf32(keysym);
      // try_emplace keeps the first placement, so plain beats shifted, and within a pass the lower
      // keycode wins.
      if (character != 0) placements_.try_emplace(character, Placement{code, shifted});
    }
  }
}

std::optional<XkbTypingKeymap::Placement> XkbTypingKeymap::find(char32_t character) const {
  const auto found = placements_.find(character);
  if (found == placements_.end()) return std::nullopt;
  return found->second;
}

std::optional<std::pair<int, int>> XkbTypingKeymap::setKeys(Display* display,
                                                            const std::vector<KeyChange>& keys) {
  // changeKeys() takes the lowest and highest keycode from the list, which an empty one does not
  // have.
  if (keys.empty()) return std::nullopt;
  const X11ServerGrab grab(display);
  return changeKeys(display, keys);
}

// Checks all keys before editing any. A later failure can leave edits in the held copy that the
// server did not take, so load() must run again before it is relied on.
std::optional<std::pair<int, int>> XkbTypingKeymap::changeKeys(Display* display,
                                                               const std::vector<KeyChange>& keys) {
  // The keys between ours go back to the server as they are now.
  if (!load(display)) return std::nullopt;
  for (const KeyChange& key : keys) {
    if (keysymAt(key.keycode, 0) != key.from[0] || keysymAt(key.keycode, 1) != key.from[1]) {
      return std::nullopt;
    }
  }
  XkbChangesRec changes{};
  for (const KeyChange& key : keys) {
    if (key.to[0] == NoSymbol && key.to[1] == NoSymbol) {
      if (XkbChangeTypesOfKey(xkb_, key.keycode, 0, XkbGroup1Mask, nullptr, &changes.map) !=
          Success) {
        return std::nullopt;
      }
      continue;
    }
    // Always two levels, also with one symbol: Xlib's XkbChangeTypesOfKey reads the key actions
    // (which this keymap does not load) when a key's width changes.
    int types[XkbNumKbdGroups] = {XkbTwoLevelIndex};
    if (XkbChangeTypesOfKey(xkb_, key.keycode, 1, XkbGroup1Mask, types, &changes.map) != Success) {
      return std::nullopt;
    }
    // Taken after the type change, which may move the key's symbols to another place in the map.
    KeySym* syms = XkbKeySymsPtr(xkb_, key.keycode);
    syms[0] = key.to[0];
    syms[1] = key.to[1];
  }
  const auto [lowest, highest] = std::minmax_element(
      keys.begin(), keys.end(),
      [](const KeyChange& a, const KeyChange& b) { return a.keycode < b.keycode; });
  changes.map.changed |= XkbKeySymsMask;
  // One range has to span all the keys: changing 200 and 203 sends first 200 and count 203 - 200 +
  // 1 = 4, with 201 and 202 as just loaded.
  changes.map.first_key_sym = lowest->keycode;
  changes.map.num_key_syms = static_cast<unsigned char>(highest->keycode - lowest->keycode + 1);
  if (XkbChangeMap(display, xkb_, &changes.map) != True) return std::nullopt;
  return std::make_pair(int{changes.map.first_key_sym}, int{changes.map.num_key_syms});
}

KeySym XkbTypingKeymap::keysymAt(KeyCode keycode, int level) const {
  if (xkb_ == nullptr || keycode < xkb_->min_key_code || keycode > xkb_->max_key_code ||
      XkbKeyNumGroups(xkb_, keycode) == 0 || level >= XkbKeyGroupWidth(xkb_, keycode, 0)) {
    return NoSymbol;
  }
  return XkbKeySymEntry(xkb_, keycode, level, 0);
}

std::vector<KeyCode> XkbTypingKeymap::unmappedKeycodes() const {
  std::vector<KeyCode> unmapped;
  if (xkb_ == nullptr) return unmapped;
  for (int keycode = xkb_->min_key_code; keycode <= xkb_->max_key_code; ++keycode) {
    if (XkbKeyNumGroups(xkb_, keycode) == 0) unmapped.push_back(static_cast<KeyCode>(keycode));
  }
  return unmapped;
}

}  // namespace tovrane
