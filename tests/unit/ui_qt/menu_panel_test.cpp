// The panel on the offscreen platform, on fake host state, nearby search, updater and hook
// installer: pages, the search request, the agent rows, the Trash alert and in-place updates.
// Screenshots of every page and state, in Hungarian and English, go to the build folder.
#include "ui/qt/menu_panel.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <fstream>
#include <iterator>
#include <string>

#include "host/host_published_state.h"
#include "panel_on_fakes.h"
#include "trust/nearby_discovery.h"
#include "trust/nearby_texts.h"

namespace tovrane {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes. A file that cannot be opened reads as an empty string, so a
// check that expects to find something in it fails.
std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A host with nothing left to ask for: reachable, both permissions granted, no device connected or
// paired. Tests start from it and change the fields they are about.
HostPublishedState readyHost() {
  HostPublishedState state;
  state.status = std::string(status_text::kReachableOnLocalNetwork);
  state.pairCode = "042917";
  state.certificateFingerprint = "3f9a0c1d7e2b44a5";
  state.accessibilityAllowed = true;
  state.screenAllowed = true;
  return state;
}

// Runs on the panel, model, languages and recorded actions that PanelOnFakes holds. That base is
// complete before the constructor below selects Hungarian, so the expected texts are Hungarian
// unless a test switches the language.
class MenuPanelTest : public ::testing::Test, public test::PanelOnFakes {
 protected:
  MenuPanelTest() { languages.setSelection(AppLanguage::hu); }

  // Fails the test with the object name when there is no such widget. It hides the base's find,
  // which returns a pointer, so the call must be qualified: a plain find<T> in here would call
  // itself.
  template <typename T = QWidget>
  T& find(const char* name) {
    auto* child = PanelOnFakes::find<T>(name);
    EXPECT_NE(child, nullptr) << name;
    return *child;
  }
  // isVisible() holds only when the widget and its parents up to the window are shown. A button on
  // the page that is switched away counts as hidden, and so does everything before present().
  bool shown(const char* name) { return find(name).isVisible(); }
  void click(const char* name) { QTest::mouseClick(&find<QAbstractButton>(name), Qt::LeftButton); }
  // Collects the texts of the labels that share one object name, as list rows do. Labels in hidden
  // pages or collapsed groups are left out. No match gives an empty list and no failure, so tests
  // can assert that rows are gone.
  std::vector<std::string> texts(const char* name) {
    std::vector<std::string> out;
    for (auto* label : panel.widget().findChildren<QLabel*>(name)) {
      if (label->isVisibleTo(&panel.widget())) out.push_back(label->text().toStdString());
    }
    return out;
  }
  void screenshot(const std::string& name) {
    test::saveScreenshot(panel.widget(),
                         "panel_" + name + "_" + std::string(code(languages.resolved())));
  }
  // Answers the next modal dialog with its button of that name.
  void answerNextDialog(const char* button) {
    // The click that opens a dialog returns only after the dialog is answered, so this must be
    // queued before that click. The zero timer fires once the dialog's own event loop runs, when
    // it is the active modal widget. A failed ASSERT leaves the lambda only, not the test.
    QTimer::singleShot(0, [button] {
      QWidget* dialog = QApplication::activeModalWidget();
      ASSERT_NE(dialog, nullptr);
      auto* choice = dialog->findChild<QAbstractButton*>(button);
      ASSERT_NE(choice, nullptr) << button;
      choice->click();
    });
  }
};

TEST_F(MenuPanelTest, GearBackAndEscapeSwitchPages) {
  panel.showHost(readyHost());
  panel.present();
  EXPECT_TRUE(shown("mainPage"));
  EXPECT_FALSE(shown("backButton"));
  EXPECT_EQ(find<QToolButton>("settingsButton").accessibleName(), "Beállítások");
  click("settingsButton");
  EXPECT_TRUE(model.showSettings());
  EXPECT_TRUE(shown("settingsPage"));
  EXPECT_FALSE(shown("mainPage"));
  EXPECT_EQ(find<QToolButton>("backButton").accessibleName(), "Vissza");
  click("backButton");
  EXPECT_TRUE(shown("mainPage"));
  click("settingsButton");
  QTest::keyClick(&panel.widget(), Qt::Key_Escape);
  EXPECT_FALSE(model.showSettings());
  EXPECT_TRUE(shown("mainPage"));
}

TEST_F(MenuPanelTest, ASearchRequestOnEitherPage) {
  panel.present();
  // While the panel exists, a request switches to the main page and starts one search.
  model.setShowSettings(true);
  // The request is used up inside this call: the flag reads false on the next line, with no turn
  // of the event loop between. A later request is then a change again.
  model.setSearchRequested(true);
  EXPECT_FALSE(model.searchRequested());
  EXPECT_FALSE(model.showSettings());
  EXPECT_TRUE(shown("mainPage"));
  EXPECT_EQ(actions.count("search"), 1u);
  model.setSearchRequested(false);
  EXPECT_EQ(actions.count("search"), 1u);
  // The search button searches again, even during a search.
  click("searchButton");
  click("searchButton");
  EXPECT_EQ(actions.count("search"), 3u);
}

// With a tray nothing of the panel is built at start-up: its window comes with the first click
// and shows the host state published before it.
TEST_F(MenuPanelTest, WithATrayThePanelIsBuiltWhenItFirstOpens) {
  // Counts the application's top-level widgets. The fixture's panel is there for both counts, so
  // the comparison shows what the popup adds.
  const auto windows = [] { return QApplication::topLevelWidgets().size(); };
  const auto before = windows();
  MenuPanel popup(services(), MenuPanel::Mode::popup);
  HostPublishedState host = readyHost();
  popup.showHost(host);
  // Two states are published before the window exists. The status line checked at the end carries
  // the name from the second, so the popup has to keep the latest one.
  host.connectedDeviceNames = {"Anna iPhone-ja"};
  popup.showHost(host);
  panel.showHost(host);
  EXPECT_EQ(windows(), before);
  EXPECT_EQ(actions.count("tailnetRefresh"), 0u);
  popup.toggle(std::nullopt);
  EXPECT_GT(windows(), before);
  EXPECT_TRUE(popup.widget().isVisible());
  EXPECT_EQ(actions.count("tailnetRefresh"), 1u);
  const auto* status = popup.widget().findChild<QLabel*>("statusLine");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->text(), find<QLabel>("statusLine").text());
  EXPECT_EQ(status->text().toStdString(), "Anna iPhone-ja csatlakoztatva");
}

TEST_F(MenuPanelTest, ShowingThePanelRefreshesWhatItShows) {
  strays = {"/home/a/Downloads/tovrane"};
  panel.present();
  EXPECT_EQ(strayLookups, 1);
  EXPECT_EQ(actions.count("tailnetRefresh"), 1u);
  panel.present();  // already shown: nothing again
  EXPECT_EQ(strayLookups, 1);
}

// Both languages run on one panel, so the second pass starts with the cards the first one filled,
// and the emptier states it sends have to clear them. The checks after the loop read English texts
// because English is the last pass.
TEST_F(MenuPanelTest, MainPageCardsAndTheirStates) {
  for (AppLanguage language : {AppLanguage::hu, AppLanguage::en}) {
    languages.setSelection(language);
    HostPublishedState host = readyHost();
    host.accessibilityAllowed = false;
    panel.showHost(host);
    NearbyDiscoveryState nearby;
    panel.showNearby(nearby);
    panel.present();
    EXPECT_TRUE(shown("permissionsCard"));
    EXPECT_TRUE(shown("allowInputButton"));
    EXPECT_FALSE(shown("allowScreenButton"));
    EXPECT_FALSE(shown("updateCard"));
    EXPECT_FALSE(shown("tailnetAddress"));
    screenshot("main_empty");

    nearby.searching = true;
    panel.showNearby(nearby);
    EXPECT_TRUE(shown("searchProgress"));
    screenshot("main_searching");

    host = readyHost();
    host.connectedDeviceNames = {"Anna iPhone-ja", "<b>Béla</b>"};
    host.tailnetAddress = "anna-gepe.tail1234.ts.net";
    panel.showHost(host);
    // searching is still true from the step above. The progress indicator has to go once there are
    // phones and a message, even though the search has not been reported as ended.
    nearby.phones = {{"p1", "Cili iPhone-ja"}, {"p2", "Dóra"}};
    nearby.message = std::string(nearby_text::kInvitationSent);
    panel.showNearby(nearby);
    EXPECT_FALSE(shown("permissionsCard"));
    EXPECT_FALSE(shown("searchProgress"));
    EXPECT_EQ(texts("nearbyPhone"), (std::vector<std::string>{"Cili iPhone-ja", "Dóra"}));
    EXPECT_EQ(texts("connectedDevice").size(), 2u);
    EXPECT_EQ(find<QLineEdit>("tailnetAddress").text(), "anna-gepe.tail1234.ts.net");
    screenshot("main_connected_nearby");
  }
  EXPECT_EQ(texts("nearbyMessage"), (std::vector<std::string>{"Continue pairing on the device."}));
  EXPECT_EQ(texts("statusLine"),
            (std::vector<std::string>{"Anna iPhone-ja, <b>Béla</b> connected"}));
  // The device row and the status line both carry the name with tags in it. QLabel's default
  // format would swallow the tags and show the name in bold, so each label that holds it must be
  // plain text.
  for (auto* label : panel.widget().findChildren<QLabel*>()) {
    if (label->text().contains("Béla")) {
      EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
  }
  auto joins = panel.widget().findChildren<QPushButton*>("joinButton");
  ASSERT_EQ(joins.size(), 2);
  QTest::mouseClick(joins[1], Qt::LeftButton);
  EXPECT_EQ(actions.calls.back(), "invite p2");
}

TEST_F(MenuPanelTest, PublishedChangesRelabelTheRowsInPlace) {
  panel.present();
  HostPublishedState host = readyHost();
  host.connectedDeviceNames = {"Anna", "Béla"};
  panel.showHost(host);
  // A QPointer turns null when its widget is destroyed, which exposes a list that deletes and
  // rebuilds its rows. Without a row, value(0) gives null instead of reading past the end.
  const QPointer<QLabel> first = panel.widget().findChildren<QLabel*>("connectedDevice").value(0);
  ASSERT_FALSE(first.isNull());
  // From two rows the list goes to 3, 1 and 2, so rows are both added and removed, while the first
  // one has to survive and take each new first name.
  for (const auto& names :
       std::vector<std::vector<std::string>>{{"Anna", "Béla", "Cili"}, {"Dóra"}, {"Ede", "Feri"}}) {
    host.connectedDeviceNames = names;
    panel.showHost(host);
    ASSERT_EQ(texts("connectedDevice").size(), names.size());
    ASSERT_FALSE(first.isNull()) << "the first row was made again";
    EXPECT_TRUE(first->text().endsWith(QString::fromStdString(names[0])));
  }
  host.connectedDeviceNames.clear();
  panel.showHost(host);
  EXPECT_TRUE(texts("connectedDevice").empty());
  EXPECT_TRUE(shown("mainPage"));
}

// A connection before its "hello" moves the status line alone; the line still follows every
// step, also after a connected phone and while the settings page hides it.
TEST_F(MenuPanelTest, PendingConnectionsMoveTheStatusLine) {
  languages.setSelection(AppLanguage::en);
  panel.present();
  HostPublishedState host = readyHost();
  panel.showHost(host);
  struct Step {
    int pending;
    std::vector<std::string> connected;
    std::string statusLine;
  };
  // A connected name outranks a pending connection: one pending with Anna connected reads "Anna
  // connected". With nobody connected, one and two pending give the same text, and zero falls back
  // to the ready line.
  for (const Step& step : std::vector<Step>{{1, {}, "Pairing in progress"},
                                            {2, {}, "Pairing in progress"},
                                            {0, {}, "Ready to connect"},
                                            {1, {"Anna"}, "Anna connected"},
                                            {1, {}, "Pairing in progress"},
                                            {0, {}, "Ready to connect"}}) {
    host.pendingPairingCount = step.pending;
    host.connectedDeviceNames = step.connected;
    panel.showHost(host);
    EXPECT_EQ(texts("statusLine"), std::vector<std::string>{step.statusLine})
        << "pending " << step.pending;
    EXPECT_EQ(texts("connectedDevice").size(), step.connected.size());
  }
  click("settingsButton");
  // Published while the settings page covers the main page. Going back has to show the new line
  // without another showHost().
  host.pendingPairingCount = 1;
  panel.showHost(host);
  click("backButton");
  EXPECT_EQ(texts("statusLine"), std::vector<std::string>{"Pairing in progress"});
}

TEST_F(MenuPanelTest, SettingsPageSections) {
  HostPublishedState host = readyHost();
  host.certificateExpiresAt = WallTime(std::chrono::seconds(1'800'000'000));
  for (AppLanguage language : {AppLanguage::hu, AppLanguage::en}) {
    languages.setSelection(language);
    panel.showHost(host);
    model.setShowSettings(true);
    panel.present();
    EXPECT_TRUE(shown("generalSection"));
    EXPECT_FALSE(shown("permissionsSection"));
    EXPECT_FALSE(shown("pairedDevicesSection"));
    EXPECT_TRUE(shown("packageManagerNote"));
    EXPECT_FALSE(shown("checkUpdatesButton"));
    // No P2P responder: the switch is greyed out and says nothing of a route.
    EXPECT_FALSE(find<QCheckBox>("internetAccessSwitch").isEnabled());
    EXPECT_FALSE(shown("relayNote"));
    EXPECT_TRUE(texts("footerVersion")[0].ends_with("0.1.0 · Build –"));
    screenshot("settings");
    // The first tool button found in the group opens its outer level only. The nested group stays
    // closed, so the pair code is still hidden. The second click below collapses the page again
    // for the next language.
    auto* advanced = find("advancedGroup").findChild<QToolButton*>();
    advanced->click();
    EXPECT_EQ(texts("pairCode"), (std::vector<std::string>{}));  // in the collapsed nested group
    screenshot("settings_advanced");
    advanced->click();
  }
  host.p2pEnabled = true;
  host.screenAllowed = false;
  host.authorizedDevices = {
      AuthorizedDevice{.id = "d1", .name = "Anna iPhone-ja", .tokenHash = "", .pairedAt = 0}};
  panel.showHost(host);
  EXPECT_FALSE(shown("relayNote")) << "switched on, but there is no route";
  // The fact is read when the page is rendered, so the language changes below are what bring the
  // new value in.
  facts.internetRouteAvailable = true;
  // A language change renders the page again.
  languages.setSelection(AppLanguage::hu);
  // The loop ended in English, so Hungarian has to come first: selecting English alone would be no
  // change. The note is then checked in English.
  languages.setSelection(AppLanguage::en);
  EXPECT_TRUE(find<QCheckBox>("internetAccessSwitch").isEnabled());
  EXPECT_EQ(texts("relayNote"),
            (std::vector<std::string>{"The connection is set up through the public ntfy service "
                                      "(127.0.0.1:9) with encrypted messages."}));
  EXPECT_TRUE(shown("permissionsSection"));
  EXPECT_FALSE(shown("settingsAllowInputButton"));
  EXPECT_TRUE(shown("pairedDevicesSection"));
  screenshot("settings_p2p_paired_permission");
  click("revokeButton");
  click("internetAccessSwitch");
  EXPECT_EQ(actions.calls.back(), "p2p off");
  EXPECT_EQ(actions.calls[actions.calls.size() - 2], "revoke d1");
  // A screen reader toggles the box without clicking it.
  QAccessible::queryAccessibleInterface(&find<QCheckBox>("internetAccessSwitch"))
      ->actionInterface()
      ->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_EQ(actions.calls.back(), "p2p on");
}

TEST_F(MenuPanelTest, ConnectingAnAgentOnATempHome) {
  model.setShowSettings(true);
  panel.present();
  auto& claude = find<QPushButton>("claudeHookButton");
  EXPECT_EQ(claude.text(), "Összekötés");
  QTest::mouseClick(&claude, Qt::LeftButton);
  EXPECT_EQ(claude.text(), "Leválasztás");
  EXPECT_EQ(
      texts("hookMessage"),
      (std::vector<std::string>{"Claude Code összekötve. Indítsd újra, hogy érvénybe lépjen."}));
  // The real installer ran: the helper the hook runs, and the hook naming it.
  EXPECT_TRUE(fs::exists(home / ".tovrane/tovrane-notify"));
  EXPECT_NE(
      readFile(home / ".claude/settings.json").find((home / ".tovrane/tovrane-notify").string()),
      std::string::npos);
  screenshot("settings_hook_connected");
  QTest::mouseClick(&claude, Qt::LeftButton);
  EXPECT_EQ(claude.text(), "Összekötés");
  EXPECT_EQ(texts("hookMessage"), (std::vector<std::string>{"Claude Code leválasztva."}));
  EXPECT_EQ(readFile(home / ".claude/settings.json").find("tovrane-notify"), std::string::npos);

  // Codex's own notify command keeps running through the chain script.
  fs::create_directories(home / ".codex");
  // The directory has to exist first, as ofstream creates none. The temporary stream closes at the
  // end of this statement, so the file is complete before the click starts the installer.
  std::ofstream(home / ".codex/config.toml") << "notify = [\"say\", \"done\"]\n";
  auto& codex = find<QPushButton>("codexHookButton");
  QTest::mouseClick(&codex, Qt::LeftButton);
  EXPECT_EQ(codex.text(), "Leválasztás");
  EXPECT_EQ(texts("hookMessage"),
            (std::vector<std::string>{"Codex összekötve. Indítsd újra, hogy érvénybe lépjen."}));
  EXPECT_NE(readFile(home / ".tovrane/tovrane-notify-chain.sh").find("say"), std::string::npos);
}

// A relay that cannot listen: its reason in the notification section, no "Összekötés" for an
// agent not yet connected; once it listens the rows offer it again.
TEST_F(MenuPanelTest, NoAgentIsOfferedARelayThatDoesNotListen) {
  model.setShowSettings(true);
  panel.present();
  const fs::path socket = home / ".tovrane/notify.sock";
  // The test hands in the relay's state itself. The problem carries its kind and the socket's
  // path, and that path must appear in the message.
  hooks.followRelay(false, NotifyRelayProblem{NotifyRelayProblem::Kind::pathTooLong, socket, {}});
  EXPECT_FALSE(shown("claudeHookButton"));
  EXPECT_FALSE(shown("codexHookButton"));
  EXPECT_EQ(texts("relayProblem"),
            (std::vector<std::string>{
                "Az ügynökök értesítései nem érkezhetnek meg: az értesítési socket útvonala (" +
                socket.string() + ") túl hosszú."}));
  screenshot("settings_relay_not_listening");
  hooks.followRelay(true, std::nullopt);
  EXPECT_TRUE(shown("claudeHookButton"));
  EXPECT_TRUE(texts("relayProblem").empty());
}

// Port 47475 taken: the header shows the error in red, never "ready".
TEST_F(MenuPanelTest, TheHeaderShowsANetworkError) {
  HostPublishedState state = readyHost();
  state.status = "Hálózati hiba: Address already in use";
  panel.showHost(state);
  panel.present();
  EXPECT_EQ(texts("statusLine"),
            (std::vector<std::string>{"Hálózati hiba: Address already in use"}));
  const QImage dot = find<QLabel>("statusDot").pixmap().toImage();
  // The centre is clear of the dot's smoothed edge, and half the image's own size finds it at any
  // scale factor. High red with low green rules out a green dot and also a yellow one, whose red
  // and green are both high.
  const QColor centre = dot.pixelColor(dot.width() / 2, dot.height() / 2);
  EXPECT_GT(centre.red(), 180) << centre.name().toStdString();
  EXPECT_LT(centre.green(), 100) << centre.name().toStdString();
  screenshot("main_network_error");
}

TEST_F(MenuPanelTest, TheTrashAlert) {
  strays = {"/home/a/Downloads/tovrane", "/home/a/Desktop/tovrane"};
  model.setShowSettings(true);
  panel.present();
  EXPECT_EQ(texts("strayPath"),
            (std::vector<std::string>{"/home/a/Downloads/tovrane", "/home/a/Desktop/tovrane"}));
  screenshot("settings_other_copies");

  // Cancelling must leave the files and the warning as they were: nothing is handed over to the
  // Trash and the card stays.
  answerNextDialog("cancelTrash");
  click("trashButton");
  EXPECT_TRUE(trashed.empty());
  EXPECT_TRUE(shown("straysWarning"));

  // Counting from here leaves out the lookups made while the panel opened. Confirming must hand
  // over both paths in a single call and then look for copies again exactly once.
  const int lookups = strayLookups;
  answerNextDialog("confirmTrash");
  click("trashButton");
  ASSERT_EQ(trashed.size(), 1u);
  EXPECT_EQ(trashed[0], strays);
  EXPECT_EQ(strayLookups, lookups + 1);
}

}  // namespace
}  // namespace tovrane
