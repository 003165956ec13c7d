/*
 * Two constant tables translate the phone's key and modifier names into Linux input, and each
 * function is a plain scan over one of them. A key name yields an evdev code paired with an X
 * keysym, while modifier names are folded into a single KeyModifiers value. There is no mutable
 * state, so calls may come in any order. The name lists return views of string literals, which
 * stay valid for the life of the program.
 */
#include "control/linux_key_codes.h"

#include <X11/keysym.h>
#include <linux/input-event-codes.h>

#include <algorithm>
#include <array>
#include <utility>

namespace tovrane {

namespace {

// One row of kKeys. The array's length is written out there, so a new row needs a larger number; a
// number too large would add rows with an empty name, which an empty key name would then match.
struct NamedKey {
  std::string_view name;
  PhysicalKey key;
};

// Letters and digits produce their own ASCII codes as keysyms.
constexpr std::array<NamedKey, 61> kKeys{{
    {"a", {KEY_A, XK_a}},
    {"s", {KEY_S, XK_s}},
    {"d", {KEY_D, XK_d}},
    {"f", {KEY_F, XK_f}},
    {"h", {KEY_H, XK_h}},
    {"g", {KEY_G, XK_g}},
    {"z", {KEY_Z, XK_z}},
    {"x", {KEY_X, XK_x}},
    {"c", {KEY_C, XK_c}},
    {"v", {KEY_V, XK_v}},
    {"b", {KEY_B, XK_b}},
    {"q", {KEY_Q, XK_q}},
    {"w", {KEY_W, XK_w}},
    {"e", {KEY_E, XK_e}},
    {"r", {KEY_R, XK_r}},
    {"y", {KEY_Y, XK_y}},
    {"t", {KEY_T, XK_t}},
    {"1", {KEY_1, XK_1}},
    {"2", {KEY_2, XK_2}},
    {"3", {KEY_3, XK_3}},
    {"4", {KEY_4, XK_4}},
    {"6", {KEY_6, XK_6}},
    {"5", {KEY_5, XK_5}},
    {"=", {KEY_EQUAL, XK_equal}},
    {"9", {KEY_9, XK_9}},
    {"7", {KEY_7, XK_7}},
    {"-", {KEY_MINUS, XK_minus}},
    {"8", {KEY_8, XK_8}},
    {"0", {KEY_0, XK_0}},
    {"]", {KEY_RIGHTBRACE, XK_bracketright}},
    {"o", {KEY_O, XK_o}},
    {"u", {KEY_U, XK_u}},
    {"[", {KEY_LEFTBRACE, XK_bracketleft}},
    {"i", {KEY_I, XK_i}},
    {"p", {KEY_P, XK_p}},
    {"return", {KEY_ENTER, XK_Return}},
    {"l", {KEY_L, XK_l}},
    {"j", {KEY_J, XK_j}},
    {"k", {KEY_K, XK_k}},
    {"n", {KEY_N, XK_n}},
    {"m", {KEY_M, XK_m}},
    {"tab", {KEY_TAB, XK_Tab}},
    {"space", {KEY_SPACE, XK_space}},
    {"delete", {KEY_BACKSPACE, XK_BackSpace}},
    {"escape", {KEY_ESC, XK_Escape}},
    {"left", {KEY_LEFT, XK_Left}},
    {"right", {KEY_RIGHT, XK_Right}},
    {"down", {KEY_DOWN, XK_Down}},
    {"up", {KEY_UP, XK_Up}},
    {"f1", {KEY_F1, XK_F1}},
    {"f2", {KEY_F2, XK_F2}},
    {"f3", {KEY_F3, XK_F3}},
    {"f4", {KEY_F4, XK_F4}},
    {"f5", {KEY_F5, XK_F5}},
    {"f6", {KEY_F6, XK_F6}},
    {"f7", {KEY_F7, XK_F7}},
    {"f8", {KEY_F8, XK_F8}},
    {"f9", {KEY_F9, XK_F9}},
    {"f10", {KEY_F10, XK_F10}},
    {"f11", {KEY_F11, XK_F11}},
    {"f12", {KEY_F12, XK_F12}},
}};

// Pointers to members let one loop set whichever flag a name stands for. Two names share the
// control flag, so "cmd" with "control" still holds just one modifier.
constexpr std::array<std::pair<std::string_view, bool KeyModifiers::*>, 4> kModifiers{{
    {"cmd", &KeyModifiers::control},
    {"shift", &KeyModifiers::shift},
    {"option", &KeyModifiers::alt},
    {"control", &KeyModifiers::control},
}};

}  // namespace

std::optional<PhysicalKey> LinuxKeyCodes::key(std::string_view name) {
  for (const NamedKey& entry : kKeys) {
    if (entry.name == name) return entry.key;
  }
  return std::nullopt;
}

std::vector<std::string_view> LinuxKeyCodes::keyNames() {
  std::vector<std::string_view> names;
  for (const NamedKey& entry : kKeys) names.push_back(entry.name);
  return names;
}

// Flags are only ever switched on, so order and duplicates do not matter: "cmd", "shift", "cmd"
// gives control and shift. An empty list gives a default KeyModifiers.
KeyModifiers LinuxKeyCodes::modifiers(const std::vector<std::string>& names) {
  KeyModifiers modifiers;
  for (const std::string& name : names) {
    for (const auto& [modifierName, flag] : kModifiers) {
      if (modifierName == name) modifiers.*flag = true;
    }
  }
  return modifiers;
}

bool LinuxKeyCodes::isModifier(std::string_view name) {
  // Reads the same table as modifiers(), so a name accepted here is one that sets a flag there.
  return std::any_of(kModifiers.begin(), kModifiers.end(),
                     [&](const auto& entry) { return entry.first == name; });
}

std::vector<std::string_view> LinuxKeyCodes::modifierNames() {
  std::vector<std::string_view> names;
  for (const auto& entry : kModifiers) names.push_back(entry.first);
  return names;
}

}  // namespace tovrane
