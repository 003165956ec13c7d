// The battery as the kernel's power-supply folders describe it, on fixture trees.
#include "platform/linux/sysfs_power_sources.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "support/test_dirs.h"

namespace tovrane {
namespace {

using Supply = std::map<std::string, std::string>;

// Builds one fixture tree per call: a folder for each supply and a file for each attribute, with
// the trailing newline that sysfs files carry too. The temporary root has to live until battery()
// has read it, which the return statement ensures.
std::optional<BatteryState> batteryOf(const std::map<std::string, Supply>& supplies) {
  const test::TempDir root;
  for (const auto& [name, files] : supplies) {
    std::filesystem::create_directories(root.path() / name);
    // Each ofstream is a temporary that ends with its statement, so the text is flushed and closed
    // before battery() reads the file.
    for (const auto& [file, text] : files) std::ofstream(root.path() / name / file) << text << "\n";
  }
  return SysfsPowerSources(root.path()).battery();
}

TEST(SysfsPowerSources, TheFirstBatteryWithACapacityDecides) {
  const Supply charger{{"type", "Mains"}, {"online", "1"}};
  const Supply unplugged{{"type", "Mains"}, {"online", "0"}};
  // The default status matters: "104 as reported" keeps "Discharging" and still expects true,
  // because the online charger outranks what the battery says.
  const auto battery = [](std::string capacity, std::string status = "Discharging") {
    return Supply{{"type", "Battery"}, {"capacity", capacity}, {"status", status}};
  };
  struct Case {
    const char* name;
    std::map<std::string, Supply> tree;
    std::optional<BatteryState> expected;
  };
  // When a charger is listed, its online value decides the flag: "Full" with an offline charger
  // gives false. Without one the battery's status decides, so "Not charging" gives true.
  // Capacities outside 0 to 100 pass through unclamped.
  const Case cases[] = {
      {"85 % on the charger", {{"AC", charger}, {"BAT0", battery("85", "Charging")}},
       BatteryState{85, true}},
      {"100 % on battery", {{"AC", unplugged}, {"BAT0", battery("100", "Full")}},
       BatteryState{100, false}},
      {"104 as reported", {{"AC", charger}, {"BAT0", battery("104")}}, BatteryState{104, true}},
      {"-1 as reported", {{"BAT0", battery("-1")}}, BatteryState{-1, false}},
      {"a USB-C charger", {{"ucsi-source-psy-1", {{"type", "USB_PD"}, {"online", "1"}}},
                           {"BAT0", battery("50")}},
       BatteryState{50, true}},
      {"no charger: a battery not discharging", {{"BAT0", battery("60", "Not charging")}},
       BatteryState{60, true}},
      {"two batteries: the first by name without a charge is skipped",
       {{"BAT0", {{"type", "Battery"}, {"status", "Discharging"}}}, {"BAT1", battery("42")}},
       BatteryState{42, false}},
      {"a mouse's battery is not the computer's",
       {{"hidpp_battery_0", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "30"}}}},
       std::nullopt},
      {"a capacity that is no integer", {{"BAT0", battery("full")}}, std::nullopt},
      {"a desktop: only mains", {{"AC", charger}}, std::nullopt},
      {"no supplies at all", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(batteryOf(c.tree), c.expected);
  }
}

// An unreadable root has to end as nullopt; an exception escaping battery() would fail this test.
TEST(SysfsPowerSources, AMissingFolderMeansNoBattery) {
  EXPECT_EQ(SysfsPowerSources("/nonexistent/power_supply").battery(), std::nullopt);
}

}  // namespace
}  // namespace tovrane
