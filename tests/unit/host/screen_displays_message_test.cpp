/*
 * Checks the JSON that screenDisplaysMessage() builds from a display list, the selected id and two
 * dock values. The function works on its arguments alone, so no host or fixture is needed. It
 * sorts the displays from left to right, lists at most eight and tidies their names.
 */
#include "host/screen_displays_message.h"

#include <gtest/gtest.h>

#include <string>

namespace tovrane {
namespace {

using nlohmann::json;

TEST(ScreenDisplaysMessage, CarriesExactlyTheseKeys) {
  // The right-hand display is given first, so the expected order also proves the sort by originX.
  // Comparing whole objects makes an extra key fail just like a missing one.
  const std::vector<RemoteDisplay> displays = {
      {.id = 77, .name = "Side", .width = 1280, .height = 1024, .originX = 1920},
      {.id = 69, .name = "Main", .width = 1920, .height = 1080, .originX = 0, .isMain = true},
  };
  EXPECT_EQ(screenDisplaysMessage(displays, 77, "bottom", false), json::parse(R"({
    "type": "screenDisplays",
    "selected": 77,
    "dockPosition": "bottom",
    "dockAutohide": false,
    "displays": [
      {"id": 69, "name": "Main", "width": 1920, "height": 1080, "originX": 0, "main": true},
      {"id": 77, "name": "Side", "width": 1280, "height": 1024, "originX": 1920, "main": false}
    ]
  })"));
}

TEST(ScreenDisplaysMessage, PassesTheDockValuesThrough) {
  const json message = screenDisplaysMessage({}, 0, "left", true);
  EXPECT_EQ(message["dockPosition"], "left");
  EXPECT_EQ(message["dockAutohide"], true);
  EXPECT_EQ(message["displays"], json::array());
}

TEST(ScreenDisplaysMessage, ListsTheEightLeftmostOfTen) {
  std::vector<RemoteDisplay> displays;
  // Ids run against the origins, so a list cut before sorting would show.
  for (std::uint32_t i = 0; i < 10; ++i) {
    // The ids run from 100 at x = 900 down to 91 at x = 0. The sorted list keeps 91 to 98 and
    // drops 99 and 100, at 800 and 900. The main display is the leftmost, so the test does not
    // show what becomes of a main display past the eighth place.
    displays.push_back({.id = 100 - i,
                        .name = "D",
                        .width = 100,
                        .height = 100,
                        .originX = 900 - 100 * static_cast<std::int64_t>(i),
                        .isMain = i == 9});
  }
  const json listed = screenDisplaysMessage(displays, 91, "bottom", false)["displays"];
  ASSERT_EQ(listed.size(), 8u);
  for (std::size_t k = 0; k < 8; ++k) {
    EXPECT_EQ(listed[k]["id"], 91 + k) << k;
    EXPECT_EQ(listed[k]["originX"], 100 * static_cast<std::int64_t>(k)) << k;
  }
}

TEST(ScreenDisplaysMessage, CleansNamesAndIdsStayUnsigned) {
  const std::vector<RemoteDisplay> displays = {
      {.id = 4294967295u, .name = "  " + std::string(70, 'x') + "\n", .width = 1, .height = 1}};
  const json message = screenDisplaysMessage(displays, 4294967295u, "bottom", false);
  // The blanks go before the cut to 64; cutting first would leave only 62 letters.
  EXPECT_EQ(message["displays"][0]["name"], std::string(64, 'x'));
  EXPECT_EQ(message["selected"].get<std::int64_t>(), 4294967295);
}

}  // namespace
}  // namespace tovrane
