/*
 * Checks the steps that turn raw window facts into the list sent to a remote client.
 * WindowCatalog::list picks the windows, AppIdentity and frontmostApp tell which application is in
 * front, displayForWindow and normalizedRect place a window on a display, and RemoteWindow clips
 * texts and builds the JSON. Each step is tested apart from the others, with values made by hand.
 * Most rules sit in tables whose rows carry a label that is printed when a row fails.
 */
#include "control/window_catalog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/remote_window.h"
#include "control/window_geometry.h"

namespace tovrane {
namespace {

// Differs from the pid 100 that ordinaryWindow uses, so only the "this process" row is treated as
// our own.
constexpr std::int32_t kOwnPid = 4242;

// Passes every filter as it stands, so a row that changes one field shows the effect of that field
// alone. It relies on the defaults of WindowFacts for the fields not set here.
WindowFacts ordinaryWindow(std::uint32_t id = 1) {
  WindowFacts window;
  window.id = id;
  window.pid = 100;
  window.app = "gedit";
  window.title = "Untitled";
  window.frame = {10, 10, 400, 300};
  return window;
}

// The change is a plain function pointer, so the lambdas in the table must not capture; kOwnPid
// can still be used in them because it is a namespace constant.
struct FilterCase {
  const char* what;
  void (*change)(WindowFacts&);
  bool listed;
};

// GoogleTest finds this overload by the argument's type and prints the label instead of the raw
// bytes of the struct. It has to stay in the same namespace as FilterCase.
void PrintTo(const FilterCase& c, std::ostream* out) { *out << c.what; }

class CatalogueFilterTest : public testing::TestWithParam<FilterCase> {};

TEST_P(CatalogueFilterTest, ListsOnlyOrdinaryVisibleWindowsOfOtherProcesses) {
  WindowFacts window = ordinaryWindow();
  GetParam().change(window);
  EXPECT_EQ(WindowCatalog::list({window}, kOwnPid).size(), GetParam().listed ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CatalogueFilterTest,
    testing::Values(
        FilterCase{"ordinary", [](WindowFacts&) {}, true},
        FilterCase{"dialog", [](WindowFacts& w) { w.kind = WindowKind::dialog; }, true},
        FilterCase{"dock", [](WindowFacts& w) { w.kind = WindowKind::dock; }, false},
        FilterCase{"desktop", [](WindowFacts& w) { w.kind = WindowKind::desktop; }, false},
        FilterCase{"utility", [](WindowFacts& w) { w.kind = WindowKind::other; }, false},
        FilterCase{"unmapped", [](WindowFacts& w) { w.viewable = false; }, false},
        FilterCase{"minimised", [](WindowFacts& w) { w.hidden = true; }, false},
        FilterCase{"kept off the task bar", [](WindowFacts& w) { w.skipTaskbar = true; }, false},
        FilterCase{"other desktop", [](WindowFacts& w) { w.onCurrentDesktop = false; }, false},
        FilterCase{"opacity 0.05", [](WindowFacts& w) { w.opacity = 0.05; }, false},
        FilterCase{"opacity 0.06", [](WindowFacts& w) { w.opacity = 0.06; }, true},
        FilterCase{"this process", [](WindowFacts& w) { w.pid = kOwnPid; }, false},
        FilterCase{"no pid", [](WindowFacts& w) { w.pid.reset(); }, true},
        FilterCase{"99 x 60",
                   [](WindowFacts& w) {
                     w.frame = {0, 0, 99, 60};
                   },
                   false},
        FilterCase{"100 x 59",
                   [](WindowFacts& w) {
                     w.frame = {0, 0, 100, 59};
                   },
                   false},
        FilterCase{"100 x 60",
                   [](WindowFacts& w) {
                     w.frame = {0, 0, 100, 60};
                   },
                   true}));

TEST(WindowCatalogTest, StopsAtFortyInStackingOrder) {
  std::vector<WindowFacts> windows;
  for (std::uint32_t id = 1; id <= 50; ++id) windows.push_back(ordinaryWindow(id));
  windows[3].kind = WindowKind::dock;  // skipped, so the 41st window makes the 40
  // The limit counts listed windows, not examined ones. Id 4 at index 3 is skipped, so index 3 of
  // the result holds id 5 and the fortieth entry is id 41.
  const auto listed = WindowCatalog::list(windows, kOwnPid);
  ASSERT_EQ(listed.size(), 40u);
  EXPECT_EQ(listed.front().id, 1u);
  EXPECT_EQ(listed[3].id, 5u);
  EXPECT_EQ(listed.back().id, 41u);
}

TEST(WindowCatalogTest, AWindowWithoutAProcessIsAnApplicationOfItsOwn) {
  // Windows a and b lose their pid and are told apart by their window ids. Window c keeps pid 100
  // and so equals any other window of that process, here id 10.
  WindowFacts a = ordinaryWindow(7), b = ordinaryWindow(8), c = ordinaryWindow(9);
  a.pid.reset();
  b.pid.reset();
  EXPECT_NE(AppIdentity::of(a), AppIdentity::of(b));
  EXPECT_EQ(AppIdentity::of(c), AppIdentity::of(ordinaryWindow(10)));
  EXPECT_EQ(frontmostApp({a, b, c}, 8u), AppIdentity::of(b));
  // An active id that is not among the windows gives no application, the same as having no active
  // window.
  EXPECT_EQ(frontmostApp({a, b, c}, 99u), std::nullopt);
  EXPECT_EQ(frontmostApp({a, b, c}, std::nullopt), std::nullopt);
}

// ---------------------------------------------------------------------------------------------

const std::vector<PlacedDisplay> kSideBySide = {{1, {0, 0, 1000, 800}}, {2, {1000, 0, 1000, 800}}};

// An empty display means the window is expected to lie on none.
struct PlaceCase {
  const char* what;
  DisplayBounds window;
  std::optional<std::uint32_t> display;
};

void PrintTo(const PlaceCase& c, std::ostream* out) { *out << c.what; }

class DisplayForWindowTest : public testing::TestWithParam<PlaceCase> {};

TEST_P(DisplayForWindowTest, TheCentreDecidesElseTheLargestOverlapElseTheEarlier) {
  // Only the id is compared; a missing display becomes an empty optional instead of being
  // dereferenced.
  const auto found = displayForWindow(kSideBySide, GetParam().window);
  EXPECT_EQ(found ? std::optional(found->id) : std::nullopt, GetParam().display);
}

// The first centre is at x = 400 + 650 = 1050, inside display 2. A display includes its left edge
// but not its right, so x = 1000 belongs to 2. With the centre at y = -200 the overlap decides:
// 200 x 100 on display 1 against 400 x 100 on display 2. In the tie both get 100 x 100 and the
// earlier display stays.
INSTANTIATE_TEST_SUITE_P(
    Table, DisplayForWindowTest,
    testing::Values(
        PlaceCase{"centre on B though most lies on A", {400, 100, 1300, 200}, 2},
        PlaceCase{"centre exactly on the shared edge belongs to B", {900, 100, 200, 200}, 2},
        PlaceCase{"centre above both: larger overlap", {800, -500, 600, 600}, 2},
        PlaceCase{"centre above both: a tie keeps the earlier", {900, -500, 200, 600}, 1},
        PlaceCase{"nowhere near", {5000, 5000, 200, 200}, std::nullopt}));

TEST(DisplayForWindowTest, NoDisplaysNoPlace) {
  EXPECT_EQ(displayForWindow({}, {0, 0, 100, 100}), std::nullopt);
}

// Both rectangles use desktop coordinates, while the expected one holds fractions of the display.
struct NormalizeCase {
  const char* what;
  DisplayBounds rect;
  DisplayBounds display;
  std::optional<DisplayBounds> expected;
};

void PrintTo(const NormalizeCase& c, std::ostream* out) { *out << c.what; }

class NormalizedRectTest : public testing::TestWithParam<NormalizeCase> {};

TEST_P(NormalizedRectTest, OnlyTheVisiblePartAsFractions) {
  EXPECT_EQ(normalizedRect(GetParam().rect, GetParam().display), GetParam().expected);
}

// The rectangle is clipped first and then divided by the display's size. From x 800 to 1100 only
// 200 of 1000 is visible, giving 0.2, and of the height from -50 to 50 only 50 of 1000, giving
// 0.05. On the display to the right its origin is subtracted first: (1100 - 1000) / 1000 = 0.1. A
// shared edge has no area and gives nullopt, as do an empty display and an infinite width.
INSTANTIATE_TEST_SUITE_P(
    Table, NormalizedRectTest,
    testing::Values(
        NormalizeCase{"300 wide at x 800 on 1000",
                      {800, 0, 300, 400},
                      {0, 0, 1000, 800},
                      DisplayBounds{0.8, 0, 0.2, 0.5}},
        NormalizeCase{"half outside at the top",
                      {100, -50, 200, 100},
                      {0, 0, 1000, 1000},
                      DisplayBounds{0.1, 0, 0.2, 0.05}},
        NormalizeCase{"on a display to the right",
                      {1100, 80, 100, 80},
                      {1000, 0, 1000, 800},
                      DisplayBounds{0.1, 0.1, 0.1, 0.1}},
        NormalizeCase{"on another display", {1100, 80, 100, 80}, {0, 0, 1000, 800}, std::nullopt},
        NormalizeCase{"touching only", {1000, 0, 100, 80}, {0, 0, 1000, 800}, std::nullopt},
        NormalizeCase{"no area", {10, 10, 0, 80}, {0, 0, 1000, 800}, std::nullopt},
        NormalizeCase{"display without area", {10, 10, 10, 80}, {0, 0, 0, 800}, std::nullopt},
        NormalizeCase{"infinite", {10, 10, INFINITY, 80}, {0, 0, 1000, 800}, std::nullopt}));

// ---------------------------------------------------------------------------------------------

struct ClipCase {
  const char* what;
  std::string text;
  std::string expected;
};

void PrintTo(const ClipCase& c, std::ostream* out) { *out << c.what; }

class ClipTextTest : public testing::TestWithParam<ClipCase> {};

// The limit is in bytes, not characters, and the cut must fall between whole UTF-8 characters.
TEST_P(ClipTextTest, OneLineOfWholeCharactersWithinEightyBytes) {
  EXPECT_EQ(RemoteWindow::clipText(GetParam().text), GetParam().expected);
}

// The line break becomes a space that counts towards the limit: 50 + 1 + 29 = 80. In the last row
// 79 + 3 = 82 bytes would be too many, so the whole three-byte character goes and 79 bytes remain.
INSTANTIATE_TEST_SUITE_P(
    Table, ClipTextTest,
    testing::Values(ClipCase{"100 letters with a line break",
                             std::string(50, 'a') + "\n" + std::string(49, 'b'),
                             std::string(50, 'a') + " " + std::string(29, 'b')},
                    ClipCase{"two-byte letters cut after 40",
                             [] {
                               // Built in a loop because the string constructor that takes a count
                               // repeats a single byte, and this letter needs two. Forty of them
                               // fill the 80 bytes exactly.
                               std::string s;
                               for (int i = 0; i < 50; ++i) s += "\xC3\xA9";
                               return s;
                             }(),
                             [] {
                               std::string s;
                               for (int i = 0; i < 40; ++i) s += "\xC3\xA9";
                               return s;
                             }()},
                    ClipCase{"spaces and tabs trimmed", " \t Notes \t", "Notes"},
                    ClipCase{"a cut never splits a character",
                             std::string(79, 'x') + "\xE2\x82\xAC", std::string(79, 'x')}));

TEST(RemoteWindowTest, DictionaryCarriesTheIconOnlyWithinTheLimit) {
  RemoteWindow window{.id = 9,
                      .app = "gedit",
                      .title = "Notes",
                      .displayID = 2,
                      .rect = {0.25, 0.5, 0.5, 0.25},
                      .isFront = true,
                      .icon = std::vector<std::uint8_t>{0x89, 'P', 'N', 'G'}};
  // The rectangle is spread over x, y, w and h, and the icon is sent as base64: its four bytes
  // become eight characters, two of them padding.
  const auto entry = window.dictionary();
  EXPECT_EQ(entry, (nlohmann::json{{"id", 9},
                                   {"app", "gedit"},
                                   {"title", "Notes"},
                                   {"display", 2},
                                   {"x", 0.25},
                                   {"y", 0.5},
                                   {"w", 0.5},
                                   {"h", 0.25},
                                   {"front", true},
                                   {"icon", "iVBORw=="}}));
  // One byte over the limit removes the icon key altogether; the rest of the entry is still sent.
  window.icon = std::vector<std::uint8_t>(RemoteWindow::kMaxIconBytes + 1);
  EXPECT_FALSE(window.dictionary().contains("icon"));
}

TEST(RemoteWindowTest, ListMessageHoldsAtMostForty) {
  EXPECT_EQ(RemoteWindow::listMessage({}),
            (nlohmann::json{{"type", "windowList"}, {"windows", nlohmann::json::array()}}));
  // The message applies the limit of forty itself, so a caller that passes 45 windows still gets a
  // bounded list.
  EXPECT_EQ(RemoteWindow::listMessage(std::vector<RemoteWindow>(45))["windows"].size(), 40u);
}

}  // namespace
}  // namespace tovrane
