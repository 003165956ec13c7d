/*
 * Checks the order of remote displays and which one is selected. Sorting goes by horizontal
 * origin, then main display, then id. The selection takes the preferred id if it is listed, else
 * the main display, else the first in that order, and nothing from an empty list.
 */
#include "host/remote_display.h"

#include <gtest/gtest.h>

namespace tovrane {
namespace {

RemoteDisplay display(std::uint32_t id, std::int64_t originX, bool isMain = false) {
  return RemoteDisplay{
      .id = id, .name = "D", .width = 1920, .height = 1080, .originX = originX, .isMain = isMain};
}

std::vector<std::uint32_t> ids(const std::vector<RemoteDisplay>& displays) {
  std::vector<std::uint32_t> out;
  for (const auto& d : displays) out.push_back(d.id);
  return out;
}

TEST(SortRemoteDisplays, OrdersByOriginThenMainThenId) {
  struct Case {
    const char* what;
    std::vector<RemoteDisplay> displays;
    std::vector<std::uint32_t> expected;
  } cases[] = {
      {"left to right", {display(3, 3840), display(1, 0, true), display(2, 1920)}, {1, 2, 3}},
      {"left of the main display first", {display(1, 0, true), display(7, -1280)}, {7, 1}},
      {"main first on equal origin", {display(2, 0), display(9, 0, true)}, {9, 2}},
      {"id on equal origin", {display(9, 0), display(4, 0), display(6, 0)}, {4, 6, 9}},
      {"origin before main", {display(1, 100, true), display(2, 99)}, {2, 1}},
      {"empty", {}, {}},
  };
  // Not const, because the displays are sorted in place.
  for (auto& c : cases) {
    sortRemoteDisplays(c.displays);
    EXPECT_EQ(ids(c.displays), c.expected) << c.what;
  }
}

TEST(ResolvedSelection, PrefersTheListedPreferredThenMainThenLeftmost) {
  const std::vector<RemoteDisplay> withMain = {display(5, 1920), display(3, 0, true),
                                               display(8, -1920)};
  // Displays 8 and 2 share origin 0 and neither is main, so the lower id, 2, decides.
  const std::vector<RemoteDisplay> withoutMain = {display(5, 1920), display(8, 0), display(2, 0)};
  struct Case {
    const char* what;
    // A reference, so the two lists above are not copied; the empty lists made from {} live as
    // long as the array does.
    const std::vector<RemoteDisplay>& displays;
    std::optional<std::uint32_t> preferred;
    std::optional<std::uint32_t> expected;
  } cases[] = {
      {"preferred listed", withMain, 5u, 5u},
      {"preferred gone: main", withMain, 12345u, 3u},
      {"no preference: main", withMain, std::nullopt, 3u},
      {"no main: leftmost, lower id", withoutMain, 99u, 2u},
      {"preferred listed without main", withoutMain, 5u, 5u},
      {"empty list", {}, 5u, std::nullopt},
      {"empty list, no preference", {}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RemoteDisplay::resolvedSelection(c.displays, c.preferred), c.expected) << c.what;
  }
}

TEST(ResolvedSelection, LeavesTheGivenListInItsOrder) {
  const std::vector<RemoteDisplay> displays = {display(5, 1920), display(8, 0)};
  const auto before = displays;
  // Without a main display the leftmost one has to be found, here the last in the list, and that
  // must not reorder the caller's vector.
  RemoteDisplay::resolvedSelection(displays, std::nullopt);
  EXPECT_EQ(displays, before);
}

}  // namespace
}  // namespace tovrane
