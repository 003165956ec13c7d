/*
 * Tests two helpers behind the display list without an X server. One extracts a monitor's name
 * from raw EDID bytes, for which blocks are assembled here. The other picks the main display from
 * a list, which the tests read back as the ids of the marked entries.
 */
#include "platform/linux/xrandr_display_source.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace tovrane {
namespace {

// A 128-byte base block with the given 13-byte texts in its display descriptors.
std::array<std::uint8_t, 128> edidWith(std::vector<std::pair<std::uint8_t, const char*>> texts) {
  std::array<std::uint8_t, 128> edid{};
  const std::uint8_t header[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  std::memcpy(edid.data(), header, sizeof header);
  // The first descriptor is a detailed timing (non-zero pixel clock), as in real monitors.
  edid[54] = 0x02;
  edid[55] = 0x3A;
  // The four 18-byte descriptors start at byte 54, so the second is at 72. Three texts fit, at 72,
  // 90 and 108; a fourth would write past the 128 bytes.
  std::size_t offset = 72;
  for (const auto& [tag, text] : texts) {
    edid[offset + 3] = tag;
    std::memset(&edid[offset + 5], ' ', 13);
    // Copies at most 13 bytes and no terminator, so a full-length name has neither a newline nor
    // padding after it.
    std::memcpy(&edid[offset + 5], text, std::min<std::size_t>(13, std::strlen(text)));
    offset += 18;
  }
  return edid;
}

TEST(EdidProductName, ReadsTheMonitorNameDescriptor) {
  // Tag 0xFC marks the name, 0xFF a serial and 0xFE free text. The split literals keep "\x01" from
  // swallowing the B, which is a hex digit too.
  struct Case {
    const char* what;
    std::array<std::uint8_t, 128> edid;
    std::string expected;
  } cases[] = {
      {"name after a serial", edidWith({{0xFF, "ABC123\n"}, {0xFC, "DELL U2720Q\n"}}),
       "DELL U2720Q"},
      {"full 13 characters", edidWith({{0xFC, "LG ULTRAFINE5"}}), "LG ULTRAFINE5"},
      {"padding trimmed", edidWith({{0xFC, "Sidecar  "}}), "Sidecar"},
      {"no name descriptor", edidWith({{0xFF, "ABC123\n"}, {0xFE, "TEXT\n"}}), ""},
      {"non-printable bytes dropped",
       edidWith({{0xFC,
                  "A\x01"
                  "B\xE9"
                  "C\n"}}),
       "ABC"},
  };
  for (const auto& c : cases) EXPECT_EQ(edidProductName(c.edid), c.expected) << c.what;
}

TEST(EdidProductName, RefusesWhatIsNotAnEdidBlock) {
  auto edid = edidWith({{0xFC, "DELL\n"}});
  // One byte short of a block; the next check has the full length but a broken header.
  EXPECT_EQ(edidProductName(std::span(edid).first(127)), "");
  edid[0] = 0x01;
  EXPECT_EQ(edidProductName(edid), "");
}

DisplayInfo at(std::uint32_t id, double x, double y) {
  return {.id = id, .name = "m", .bounds = {x, y, 1920, 1080}};
}

// Returns every marked id, so a second main display would show up as a mismatch.
std::vector<std::uint32_t> mains(const std::vector<DisplayInfo>& displays) {
  std::vector<std::uint32_t> ids;
  for (const auto& d : displays) {
    if (d.isMain) ids.push_back(d.id);
  }
  return ids;
}

TEST(MarkMainDisplay, PrimaryThenOriginThenLeftmost) {
  struct Case {
    const char* what;
    std::vector<DisplayInfo> displays;
    // An index into displays, not an id: 1 selects the display with id 2. Index 7 in a list of one
    // is ignored, and the origin rule decides.
    std::optional<std::size_t> primary;
    std::vector<std::uint32_t> expected;
  } cases[] = {
      {"primary wins over origin", {at(1, 0, 0), at(2, 1920, 0)}, 1, {2}},
      {"no primary: the one at the origin", {at(5, 1920, 0), at(6, 0, 0)}, std::nullopt, {6}},
      {"origin needs y = 0 too", {at(5, 0, 1080), at(6, 1920, 0)}, std::nullopt, {5}},
      {"nothing at the origin: leftmost", {at(5, 3000, 0), at(6, 100, 50)}, std::nullopt, {6}},
      {"equal left edges: lower id", {at(9, 100, 0), at(4, 100, 1080)}, std::nullopt, {4}},
      {"stale primary index ignored", {at(1, 0, 0)}, 7, {1}},
      {"empty list", {}, std::nullopt, {}},
  };
  for (auto& c : cases) {
    if (!c.displays.empty()) c.displays.front().isMain = true;  // a stale flag must not survive
    markMainDisplay(c.displays, c.primary);
    EXPECT_EQ(mains(c.displays), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace tovrane
