// The panel's rules without widgets: the status line, which cards and sections show, the page
// area's height and the nearby search's lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host_published_state.h"
#include "trust/nearby_discovery.h"
#include "trust/nearby_texts.h"
#include "ui/nearby_card_view.h"
#include "ui/panel_layout.h"
#include "ui/panel_status_line.h"
#include "ui/ui_texts.h"

namespace tovrane {
namespace {

// One row of the status line table: the published state to build, then the dot and the English
// text expected from it. The name becomes part of the test's name, so it must be unique and hold
// only letters, digits or underscores.
struct StatusCase {
  const char* name;
  std::string status;
  std::vector<std::string> connected;
  int pending;
  StatusDot dot;
  std::string english;
};

class StatusLineTest : public testing::TestWithParam<StatusCase> {};

// The dot and the text are computed by separate functions, so both are checked on the same state
// to keep them in step.
TEST_P(StatusLineTest, DotAndTextFollowTheFirstRuleThatApplies) {
  const StatusCase& c = GetParam();
  HostPublishedState state;
  state.status = c.status;
  state.connectedDeviceNames = c.connected;
  state.pendingPairingCount = c.pending;
  EXPECT_EQ(statusDot(state), c.dot);
  EXPECT_EQ(statusText(state, AppLanguage::en), c.english);
}

const std::string kReady(status_text::kReachableOnLocalNetwork);

// The rows fix the order of the rules: error, then connected phones, then pairing, then idle. In
// twoPhones one pairing is pending, yet the dot is connected; in errorWins a phone and a pairing
// are both present, yet the error shows. The error's prefix is translated while the detail after
// it stays as it came, here in Hungarian.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatusLineTest,
    testing::Values(
        // A start-up error wins over connected phones and keeps its detail.
        StatusCase{"errorWins",
                   "Indítási hiba: a port foglalt",
                   {"Anna"},
                   1,
                   StatusDot::error,
                   "Start-up error: a port foglalt"},
        StatusCase{"twoPhones", kReady, {"A", "B"}, 1, StatusDot::connected, "A, B connected"},
        StatusCase{"onePhone",
                   kReady,
                   {"Anna iPhone-ja"},
                   0,
                   StatusDot::connected,
                   "Anna iPhone-ja connected"},
        StatusCase{"idle", kReady, {}, 0, StatusDot::idle, "Ready to connect"},
        StatusCase{"pairing", kReady, {}, 2, StatusDot::pairing, "Pairing in progress"},
        // A listener that cannot serve (the port in use) is an error too, never "ready".
        StatusCase{"networkError",
                   "Hálózati hiba: Address already in use",
                   {},
                   0,
                   StatusDot::error,
                   "Network error: Address already in use"},
        StatusCase{"networkErrorWhilePairing",
                   "Hálózati hiba: Address already in use",
                   {},
                   1,
                   StatusDot::error,
                   "Network error: Address already in use"}),
    [](const auto& info) { return std::string(info.param.name); });

// The status is left at its default, so the connected names alone decide the text.
TEST(StatusLineTest, HungarianIsTheSourceText) {
  HostPublishedState state;
  state.connectedDeviceNames = {"A", "B"};
  EXPECT_EQ(statusText(state, AppLanguage::hu), "A, B csatlakoztatva");
}

// Sections are inserted at fixed places and not appended: permissions and pairedDevices go between
// notifications and about, so advanced stays last.
TEST(PanelLayoutTest, SettingsSectionsComeAndGoWithPermissionsAndPairedDevices) {
  using S = SettingsSection;
  HostPublishedState state;
  state.accessibilityAllowed = true;
  state.screenAllowed = true;
  EXPECT_EQ(settingsSections(state),
            (std::vector<S>{S::general, S::updates, S::notifications, S::about, S::advanced}));
  // One missing permission is enough to bring the section back; accessibility is still allowed
  // here.
  state.screenAllowed = false;
  state.authorizedDevices = {
      AuthorizedDevice{.id = "p1", .name = "Anna", .tokenHash = "", .pairedAt = 0}};
  EXPECT_EQ(settingsSections(state),
            (std::vector<S>{S::general, S::updates, S::notifications, S::permissions,
                            S::pairedDevices, S::about, S::advanced}));
}

// The second argument is the version of an available update, and nullopt means there is none. The
// update card goes first, and the permissions card goes between connection and remote when either
// permission is missing, here accessibility.
TEST(PanelLayoutTest, MainCardsFollowTheUpdateAndThePermissions) {
  using C = MainCard;
  HostPublishedState state;
  state.accessibilityAllowed = true;
  state.screenAllowed = true;
  EXPECT_EQ(mainCards(state, std::nullopt), (std::vector<C>{C::connection, C::remote}));
  state.accessibilityAllowed = false;
  EXPECT_EQ(mainCards(state, "2.1"),
            (std::vector<C>{C::update, C::connection, C::permissions, C::remote}));
}

// The expected height is the smaller of the content's height and the room on the screen, where the
// room is the screen's height less 190 but at least 260. Without a screen the limit is 610, the
// same as an 800 high screen would give. The last row requires the initial content height to fit
// within that limit unchanged.
TEST(PanelLayoutTest, PageAreaHeight) {
  struct Case {
    int content;
    std::optional<int> screen;
    int height;
  };
  for (const Case& c : {
           Case{900, 400, 260},           // never under 260, though 400 - 190 is 210
           Case{900, 1000, 810},          // the screen less 190
           Case{200, 1000, 200},          // short content is not stretched
           Case{900, std::nullopt, 610},  // no screen
           Case{kInitialContentHeight, std::nullopt, kInitialContentHeight},
       }) {
    // The -1 appears only in the failure message, to mark a case without a screen.
    EXPECT_EQ(pageAreaHeight(c.content, c.screen), c.height)
        << c.content << " on " << c.screen.value_or(-1);
  }
}

// The card's three parts are decided together. Progress needs a running search with no phones yet,
// the phone list needs at least one phone, and the message depends on the text alone, so
// invitationSent shows phones and a message at once.
TEST(NearbyCardViewTest, ProgressPhonesAndMessage) {
  struct Case {
    const char* name;
    bool searching;
    std::size_t phones;
    std::string message;
    // Parts a row leaves out keep their defaults, so an empty view means no progress, no phones
    // and no message.
    NearbyCardView view;
  };
  // The state carries its message as plain text, and the view turns it into a translation key by
  // comparing it with the known texts. An empty text gives no key, the invitation text gives
  // kContinueOnDevice, and the rest give kSearchFailed.
  const std::string sent(nearby_text::kInvitationSent);
  const std::string failed(nearby_text::kSearchFailed);
  for (const Case& c : {
           Case{"idle", false, 0, "", {}},
           Case{"searchingNothingYet",
                true,
                0,
                "",
                {.progress = true, .phones = false, .messageKey = std::nullopt}},
           // One phone found: the progress row gives way, though the search runs on.
           Case{"searchingFoundOne",
                true,
                1,
                "",
                {.progress = false, .phones = true, .messageKey = {}}},
           Case{"doneWithPhones",
                false,
                2,
                "",
                {.progress = false, .phones = true, .messageKey = {}}},
           Case{"invitationSent",
                false,
                1,
                sent,
                {.phones = true, .messageKey = ui_text::kContinueOnDevice}},
           Case{"searchFailed", false, 0, failed, {.messageKey = ui_text::kSearchFailed}},
           // Any other text is a failure too; the English text itself never shows.
           Case{"otherText", false, 0, "socket closed", {.messageKey = ui_text::kSearchFailed}},
       }) {
    NearbyDiscoveryState state;
    state.searching = c.searching;
    // Only the number of phones matters to the view; the IDs and names are fillers.
    for (std::size_t i = 0; i < c.phones; ++i) {
      state.phones.push_back({"id" + std::to_string(i), "Phone " + std::to_string(i)});
    }
    state.message = c.message;
    // Views are compared whole, so a part that shows when it should not fails the case too.
    EXPECT_EQ(nearbyCardView(state), c.view) << c.name;
  }
}

}  // namespace
}  // namespace tovrane
