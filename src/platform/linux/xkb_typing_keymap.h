#pragma once

#include <X11/XKBlib.h>

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tovrane {

// Where the keyboard's active layout puts each character, for typing: the keymap's active group
// (the layout the user switched to) and the level its key type selects with no modifier or with
// Shift, given the modifiers locked now (Caps Lock, Num Lock). Levels that need other modifiers
// (AltGr) are left out: their keys differ between layouts, and the caller types such characters
// through a keycode of its own.
class XkbTypingKeymap {
 public:
  struct Placement {
    KeyCode keycode = 0;
    bool shifted = false;
  };

  XkbTypingKeymap() = default;
  ~XkbTypingKeymap();
  XkbTypingKeymap(const XkbTypingKeymap&) = delete;
  XkbTypingKeymap& operator=(const XkbTypingKeymap&) = delete;

  // Reads the keymap from the server; false when it cannot be read.
  bool load(Display* display);
  // Reads the keyboard state when it may have changed (after load() or stateChanged()) and
  // re-indexes when the group, the locked modifiers or `skipped` changed. The keycodes in
  // `skipped` (those lent for typing) are not indexed.
  void follow(Display* display, const std::vector<KeyCode>& skipped);
  // The active group or the locked modifiers changed.
  void stateChanged() { stateKnown_ = false; }
  // The key that holds Shift in the active group; 0 when there is none.
  KeyCode shiftKeycode() const { return shiftKeycode_; }
  bool loaded() const { return xkb_ != nullptr; }

  // The key typing the character (Return for CR, Tab for tab), whichever keysym the layout
  // gives it: a legacy one (Cyrillic_em) or its Unicode keysym.
  std::optional<Placement> find(char32_t character) const;
  // One key's change: from the keysyms we expect on its plain and its shifted level (NoSymbol:
  // none) to its new ones, in one group (NoSymbol on both: no symbol at all). A key with symbols
  // gets the two-level type, whose levels Shift alone selects (Caps Lock does not).
  struct KeyChange {
    KeyCode keycode = 0;
    std::array<KeySym, 2> from{NoSymbol, NoSymbol};
    std::array<KeySym, 2> to{NoSymbol, NoSymbol};
  };
  // Changes the keys in one keymap change, so applications reload the keymap once. The server is
  // grabbed while the keymap is read afresh and written back, so that no other program's change
  // in between is undone. Nothing changes when a key does not hold what we expect (the layout
  // changed meanwhile) or the server refuses; otherwise returns the range of keycodes the change
  // covers (first, count), which the server reports back.
  std::optional<std::pair<int, int>> setKeys(Display* display, const std::vector<KeyChange>& keys);

  // The keycode's symbol in its first group on the given level (0 plain, 1 shifted); NoSymbol
  // when it has none.
  KeySym keysymAt(KeyCode keycode, int level) const;
  // Keycodes without a symbol in any group.
  std::vector<KeyCode> unmappedKeycodes() const;

 private:
  void index(const std::vector<KeyCode>& skipped);
  std::optional<std::pair<int, int>> changeKeys(Display* display,
                                                const std::vector<KeyChange>& keys);

  XkbDescPtr xkb_ = nullptr;
  bool indexed_ = false;
  bool stateKnown_ = false;
  KeyCode shiftKeycode_ = 0;
  int group_ = 0;
  unsigned lockedMods_ = 0;
  std::vector<KeyCode> skipped_;
  std::unordered_map<char32_t, Placement> placements_;
};

}  // namespace tovrane
