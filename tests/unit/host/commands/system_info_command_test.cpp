// "systemInfo": the battery line with its notice, or that the computer is available.
#include "host/commands/system_info_command.h"

#include <gtest/gtest.h>

#include "unit/host/gate_fixture.h"

namespace tovrane::test {
namespace {

using nlohmann::json;

TEST(SystemInfoCommand, TheBatteryLineOrAvailability) {
  struct Case {
    std::optional<BatteryState> battery;
    std::string message;
    std::string code;
    json arguments;
  };
  // The message text shows the charge as it was read, while the notice argument is held to 0 to
  // 100: 104 reads "104%" but is sent as "100", and -1 reads "-1%" but is sent as "0". Without a
  // battery the argument list is an empty array, not a missing key.
  const Case cases[] = {
      {BatteryState{85, true}, "Akkumulátor: 85% · Töltőn", "mac.batteryAC", {"85"}},
      {BatteryState{100, false}, "Akkumulátor: 100% · Akkumulátoron", "mac.batteryDC", {"100"}},
      {BatteryState{104, true}, "Akkumulátor: 104% · Töltőn", "mac.batteryAC", {"100"}},
      {BatteryState{-1, false}, "Akkumulátor: -1% · Akkumulátoron", "mac.batteryDC", {"0"}},
      {std::nullopt, "Mac is available", "mac.available", json::array()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Compares the whole object, so an extra or missing key fails as well as a wrong value.
    EXPECT_EQ(SystemInfoCommand::message(c.battery), (json{{"type", "systemInfo"},
                                                            {"message", c.message},
                                                            {"messageCode", c.code},
                                                            {"messageArguments", c.arguments}}));
  }
}

class SystemInfoThroughHostTest : public GateFixture {};

TEST_F(SystemInfoThroughHostTest, ThePhoneGetsTheLineWithItsNotice) {
  // Set before the command is sent, so the host finds a charging battery when it builds the reply.
  powerSources.setBattery(BatteryState{85, true});
  auto phone = authenticatedPhone();
  const std::size_t mark = phone.connection->sentMessages().size();
  send(phone, {{"type", "systemInfo"}});
  const auto replies = repliesSince(*phone.connection, mark);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0]["messageCode"], "mac.batteryAC");
  EXPECT_EQ(replies[0]["messageArguments"], json({"85"}));
}

}  // namespace
}  // namespace tovrane::test
