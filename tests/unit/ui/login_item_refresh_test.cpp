#include "ui/login_item_refresh.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_login_item.h"
#include "platform/fake/memory_settings.h"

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
  refreshLoginItemOnce(item, settings);
  EXPECT_EQ(item.calls().size(), 2u);
}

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

TEST(LoginItemRefreshTest, AnItemThatIsNotEnabledLeavesTheFlagAbsent) {
  for (auto status : {LoginItemStatus::notRegistered, LoginItemStatus::requiresApproval}) {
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
  settings.setValue(kLoginItemNameRefreshedKey, "yes");
  refreshLoginItemOnce(item, settings);
  EXPECT_EQ(item.calls().size(), 2u);
  EXPECT_EQ(settings.boolValue(kLoginItemNameRefreshedKey), true);
}

}  // namespace
}  // namespace tovrane
