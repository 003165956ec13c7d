/*
 * Checks the one-time rewrite of the login item against a fake item that logs its calls and an
 * in-memory settings store, and once against a real autostart file in a temporary folder. The
 * refresh reads two things, the item's status and a stored flag. An enabled item without the flag
 * is unregistered, then registered, and the flag is stored. The status has to be set before the
 * refresh runs, because it decides whether anything happens at all.
 */
#include "ui/login_item_refresh.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/fake/fake_login_item.h"
#include "platform/fake/memory_settings.h"
#include "platform/linux/xdg_autostart_login_item.h"
#include "support/test_dirs.h"

namespace tovrane {
namespace {

using Calls = std::vector<std::string>;

TEST(LoginItemRefreshTest, AnEnabledItemIsRewrittenOnce) {
  FakeLoginItem item;
  item.setStatus(LoginItemStatus::enabled);
  MemorySettings settings;
  refreshLoginItemOnce(item, settings);
  EXPECT_EQ(item.calls(), (Calls{"unregister", "register"}));
  EXPECT_EQ(settings.boolValue(kLoginItemNameRefreshedKey), true);
  // The flag stored by the first run stops this one, so the log stays at two calls instead of
  // growing to four.
  refreshLoginItemOnce(item, settings);
  EXPECT_EQ(item.calls().size(), 2u);
}

// A failed unregister does not keep register from being tried, and the flag is stored even when
// both fail, so a failing system is not asked again on each run.
TEST(LoginItemRefreshTest, FailuresStillStoreTheFlag) {
  FakeLoginItem item;
  item.setStatus(LoginItemStatus::enabled);
  item.failUnregister(std::make_error_code(std::errc::permission_denied));
  item.failRegister(std::make_error_code(std::errc::read_only_file_system));
  MemorySettings settings;
  refreshLoginItemOnce(item, settings);
  EXPECT_EQ(item.calls(), (Calls{"unregister", "register"}));
  EXPECT_EQ(settings.boolValue(kLoginItemNameRefreshedKey), true);
}

// With the flag still absent, an item that becomes enabled later can still get its one rewrite.
TEST(LoginItemRefreshTest, AnItemThatIsNotEnabledLeavesTheFlagAbsent) {
  for (auto status : {LoginItemStatus::notRegistered, LoginItemStatus::requiresApproval,
                      LoginItemStatus::switchedOffByUser}) {
    FakeLoginItem item;
    item.setStatus(status);
    MemorySettings settings;
    refreshLoginItemOnce(item, settings);
    EXPECT_TRUE(item.calls().empty());
    EXPECT_FALSE(settings.value(kLoginItemNameRefreshedKey).has_value());
  }
}

TEST(LoginItemRefreshTest, AStoredNonBooleanFlagCountsAsAbsent) {
  FakeLoginItem item;
  item.setStatus(LoginItemStatus::enabled);
  MemorySettings settings;
  // A value is present here but it is not a boolean, so the refresh goes ahead and overwrites it
  // with true.
  settings.setValue(kLoginItemNameRefreshedKey, "yes");
  refreshLoginItemOnce(item, settings);
  EXPECT_EQ(item.calls().size(), 2u);
  EXPECT_EQ(settings.boolValue(kLoginItemNameRefreshedKey), true);
}

}  // namespace
}  // namespace tovrane

namespace tovrane {
namespace {

std::string readFile(const std::filesystem::path& path) {
  std::ifstream file(path);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST(LoginItemRefreshTest, AnOlderAutostartEntryGetsThisBuildsNameAndPath) {
  test::TempDir autostart;
  const auto entry = autostart.path() / "tovrane.desktop";
  // The temporary stream is closed at the end of this statement, so the entry is complete on disk
  // before the item reads it.
  std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Old Name\n"
                          "Exec=/opt/old/tovrane\n";
  XdgAutostartLoginItem item("/usr/bin/tovrane", autostart.path());
  MemorySettings settings;
  refreshLoginItemOnce(item, settings);
  const std::string contents = readFile(entry);
  EXPECT_NE(contents.find("Name=Tovrane\n"), std::string::npos) << contents;
  EXPECT_NE(contents.find("Exec=/usr/bin/tovrane\n"), std::string::npos) << contents;
  EXPECT_EQ(item.status(), LoginItemStatus::enabled);
}

}  // namespace
}  // namespace tovrane
