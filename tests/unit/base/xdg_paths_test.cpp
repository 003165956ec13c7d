/*
 * Checks how the home, config and data directories follow from the environment, and what stands in
 * when a variable is unset or unusable.
 */
#include "base/xdg_paths.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "support/test_dirs.h"

namespace tovrane {
namespace {

using test::ScopedEnv;

// An empty or relative value counts as unset. So does "~/place": the shell expands a tilde, and
// here it is just a character.
TEST(XdgPathsTest, OnlyAbsoluteValuesCount) {
  ScopedEnv home("HOME", "/home/someone");
  const struct Case {
    std::optional<std::string> value;
    const char* configHome;
    const char* dataHome;
  } cases[] = {
      {"/custom/place", "/custom/place", "/custom/place"},
      {std::nullopt, "/home/someone/.config", "/home/someone/.local/share"},
      {"", "/home/someone/.config", "/home/someone/.local/share"},
      {"relative/place", "/home/someone/.config", "/home/someone/.local/share"},
      {"~/place", "/home/someone/.config", "/home/someone/.local/share"},
  };
  for (const Case& c : cases) {
    ScopedEnv config("XDG_CONFIG_HOME", c.value);
    ScopedEnv data("XDG_DATA_HOME", c.value);
    EXPECT_EQ(xdgConfigHome(), c.configHome) << c.value.value_or("(unset)");
    EXPECT_EQ(xdgDataHome(), c.dataHome) << c.value.value_or("(unset)");
  }
}

TEST(XdgPathsTest, HomeFallsBackToThePasswordDatabase) {
  const passwd* entry = ::getpwuid(::getuid());
  ASSERT_NE(entry, nullptr);
  // Copied at once, because getpwuid returns static storage that a later lookup may overwrite.
  const std::string fromDatabase = entry->pw_dir;
  for (const std::optional<std::string>& value :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("relative")}) {
    ScopedEnv home("HOME", value);
    ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(homeDirectory(), fromDatabase);
    EXPECT_EQ(xdgConfigHome(), std::filesystem::path(fromDatabase) / ".config");
  }
  // An absolute HOME wins over the password database.
  ScopedEnv home("HOME", "/elsewhere");
  EXPECT_EQ(homeDirectory(), "/elsewhere");
}

}  // namespace
}  // namespace tovrane
