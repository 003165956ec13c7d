/*
 * Checks which key events KeyboardInput sends for a named key and for a key with modifiers. Each
 * test makes one call, then compares the events recorded by the fake injector, written as text by
 * inputTrace, with the expected strokes. An empty expected trace stands for a refused key.
 */
#include "control/keyboard_input.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <string>
#include <vector>

#include "support/input_trace.h"

namespace tovrane {
namespace {

using testing::ElementsAre;

class KeyboardInputTest : public testing::Test {
 protected:
  FakeInputInjector injector_;
  // Built from injector_, so it must stay declared after it: members are initialised in order of
  // declaration.
  KeyboardInput keyboard_{injector_};
};

const std::string kCtrl = "+ctrl";

struct NamedKeyCase {
  const char* name;
  std::vector<std::string> trace;
};

void PrintTo(const NamedKeyCase& c, std::ostream* out) { *out << c.name; }

class NamedKeyTest : public KeyboardInputTest, public testing::WithParamInterface<NamedKeyCase> {};

TEST_P(NamedKeyTest, PressesTheKey) {
  const NamedKeyCase& c = GetParam();
  // A refused name must both return false and send nothing.
  EXPECT_EQ(keyboard_.pressNamedKey(c.name), !c.trace.empty());
  EXPECT_EQ(test::inputTrace(injector_), c.trace);
}

std::vector<std::string> stroke(int evdev, const std::string& downModifiers = "",
                                const std::string& upModifiers = "") {
  // For example, stroke(KEY_C, "+ctrl") gives "keydown+ctrl 46" and "keyup 46".
  return {"keydown" + downModifiers + " " + std::to_string(evdev),
          "keyup" + upModifiers + " " + std::to_string(evdev)};
}

// Named keys carry their modifier on the key down only, unlike the combinations below.
INSTANTIATE_TEST_SUITE_P(
    Table, NamedKeyTest,
    testing::Values(
        NamedKeyCase{"return", stroke(KEY_ENTER)}, NamedKeyCase{"delete", stroke(KEY_BACKSPACE)},
        NamedKeyCase{"escape", stroke(KEY_ESC)}, NamedKeyCase{"tab", stroke(KEY_TAB)},
        NamedKeyCase{"space", stroke(KEY_SPACE)}, NamedKeyCase{"up", stroke(KEY_UP)},
        NamedKeyCase{"down", stroke(KEY_DOWN)}, NamedKeyCase{"left", stroke(KEY_LEFT)},
        NamedKeyCase{"right", stroke(KEY_RIGHT)}, NamedKeyCase{"playerFullscreen", stroke(KEY_F)},
        NamedKeyCase{"shiftReturn", stroke(KEY_ENTER, "+shift")},
        NamedKeyCase{"copy", stroke(KEY_C, kCtrl)}, NamedKeyCase{"paste", stroke(KEY_V, kCtrl)},
        NamedKeyCase{"selectAll", stroke(KEY_A, kCtrl)},
        // A combination key that is not a named key, and names in another case.
        NamedKeyCase{"f5", {}}, NamedKeyCase{"Return", {}}, NamedKeyCase{"", {}}),
    [](const testing::TestParamInfo<NamedKeyCase>& info) {
      // GoogleTest does not allow an empty test name, so the empty key gets a word of its own.
      // With the index added it becomes "empty16".
      return std::string(*info.param.name ? info.param.name : "empty") + std::to_string(info.index);
    });

struct ComboCase {
  const char* key;
  std::vector<std::string> modifiers;
  std::vector<std::string> trace;
};

void PrintTo(const ComboCase& c, std::ostream* out) { *out << c.key; }

class ComboTest : public KeyboardInputTest, public testing::WithParamInterface<ComboCase> {};

TEST_P(ComboTest, HoldsTheModifiersOnKeyDownAndUp) {
  const ComboCase& c = GetParam();
  EXPECT_EQ(keyboard_.pressKeyCombo(c.key, c.modifiers), !c.trace.empty());
  EXPECT_EQ(test::inputTrace(injector_), c.trace);
}

// "cmd" and "control" both become ctrl, which is held once even if both are given. Unknown
// modifiers such as "Cmd" are ignored and the key is still pressed, but an unknown key sends
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, ComboTest,
    testing::Values(ComboCase{"t", {"cmd", "shift"}, stroke(KEY_T, "+ctrl+shift", "+ctrl+shift")},
                    ComboCase{"a", {}, stroke(KEY_A)},
                    ComboCase{"f12", {"option"}, stroke(KEY_F12, "+alt", "+alt")},
                    ComboCase{"c", {"control", "cmd"}, stroke(KEY_C, kCtrl, kCtrl)},
                    ComboCase{"delete", {"Cmd", "hyper"}, stroke(KEY_BACKSPACE)},
                    ComboCase{"A", {"cmd"}, {}}, ComboCase{"home", {}, {}}));

}  // namespace
}  // namespace tovrane
