/*
 * Checks classOfWmClass against values whose NUL-separated strings may be missing, empty or
 * unterminated.
 */
#include "platform/linux/ewmh_window_facts.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tovrane {
namespace {

using namespace std::string_view_literals;

TEST(EwmhWindowFactsTest, TheClassIsTheSecondStringOfWmClass) {
  // The sv suffix keeps embedded NULs in the value; read as a plain char pointer, the first one
  // would end at "xterm".
  const struct {
    std::string_view value;
    std::string app;
  } cases[] = {
      {"xterm\0XTerm\0"sv, "XTerm"},
      {"gimp-2.10\0Gimp-2.10"sv, "Gimp-2.10"},  // no closing NUL
      {"\0Firefox\0"sv, "Firefox"},             // no instance name
      {"name\0"sv, ""},
      {"name"sv, ""},  // no NUL: no class
      {""sv, ""},
      {"a\0b\0c\0"sv, "b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classOfWmClass(c.value), c.app) << std::string(c.value);
  }
}

}  // namespace
}  // namespace tovrane
