/*
 * Feeds host states and a language change to a real panel window and reads back what its labels
 * and buttons show, finding them by object name. The fixture keeps the window on a language store
 * over in-memory settings and counts calls of the quit callback. A test fills a state, hands it to
 * update() and checks the widgets straight away, without waiting for an event loop turn.
 */
#include "ui/qt/panel_window.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <string>
#include <vector>

#include "host/host_published_state.h"
#include "l10n/app_language_store.h"
#include "platform/fake/memory_settings.h"
#include "qt_test_app.h"

namespace tovrane {
namespace {

class PanelWindowTest : public ::testing::Test {
 protected:
  // Runs after the members are built, so the existing panel must take up English through the
  // store; the English texts expected below depend on it.
  PanelWindowTest() { languages.setSelection(AppLanguage::en); }

  QApplication& app = test::qtTestApp();  // before any widget
  // Order matters: the store is built on the settings and the panel on the store, and destruction
  // runs the other way round.
  MemorySettings settings;
  AppLanguageStore languages{settings};
  int quits = 0;
  PanelWindow panel{languages, [this] { ++quits; }};
};

TEST_F(PanelWindowTest, ShowsTheHostsStateWithPhoneNamesAsPlainText) {
  HostPublishedState state;
  state.status = std::string(status_text::kReachableOnLocalNetwork);
  state.connectedDeviceNames = {"Anna iPhone-ja", "<i>Béla</i> <img src='x'>"};
  state.pairCode = "042917";
  state.certificateFingerprint = "0A1B 2C3D 4E5F";
  panel.update(state);
  panel.present();

  auto* status = panel.widget().findChild<QLabel*>("statusLine");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->text(), "Available on the local network");
  const auto rows = panel.widget().findChildren<QLabel*>("connectedDevice");
  ASSERT_EQ(rows.size(), 2);
  for (int i = 0; i < rows.size(); ++i) {
    // text() returns the string as it was set even when the label renders markup, so the format
    // needs its own check: with Qt's automatic detection the second name would show as rich text.
    EXPECT_EQ(rows[i]->textFormat(), Qt::PlainText);
    EXPECT_EQ(rows[i]->text().toStdString(), state.connectedDeviceNames[i]);
  }
  EXPECT_EQ(panel.widget().findChild<QLabel*>("pairCode")->text(), "042917");
  EXPECT_EQ(panel.widget().findChild<QLabel*>("fingerprint")->text(), "0A1B 2C3D 4E5F");
  test::saveScreenshot(panel.widget(), "panel_connected");

  QTest::mouseClick(panel.widget().findChild<QPushButton*>("quitButton"), Qt::LeftButton);
  EXPECT_EQ(quits, 1);
}

// Phones coming and going relabel the rows that exist: a row is made only for an extra phone
// and goes only with one; without phones the first row says so.
TEST_F(PanelWindowTest, PhoneRowsAreKeptAndRelabelledAsPhonesComeAndGo) {
  const auto rowTexts = [&] {
    std::vector<std::string> texts;
    for (auto* row : panel.widget().findChildren<QLabel*>("connectedDevice")) {
      texts.push_back(row->text().toStdString());
    }
    return texts;
  };
  HostPublishedState state;
  state.connectedDeviceNames = {"Anna", "Béla"};
  panel.update(state);
  // Held weakly: a row deleted and made again would leave it null.
  const QPointer<QLabel> first = panel.widget().findChildren<QLabel*>("connectedDevice").value(0);
  ASSERT_FALSE(first.isNull());
  const std::vector<std::vector<std::string>> steps = {
      {"Anna", "Béla", "Cili"}, {"Béla"}, {}, {"Dóra", "Ede"}};
  for (const auto& names : steps) {
    state.connectedDeviceNames = names;
    panel.update(state);
    // For the empty step no label may be found as "connectedDevice", though the first row lives on
    // with its placeholder text; that is why it is read through the pointer.
    EXPECT_EQ(rowTexts(), names);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first->text().toStdString(), names.empty() ? "No device connected" : names[0]);
  }
}

TEST_F(PanelWindowTest, FollowsTheLanguage) {
  HostPublishedState state;
  state.status = std::string(status_text::kStartupErrorPrefix) + "no such file";
  panel.update(state);
  // No update() follows, so the panel has to redo its texts from the state it already got: the
  // prefix is translated, the detail after it stays as it was.
  languages.setSelection(AppLanguage::hu);
  EXPECT_EQ(panel.widget().findChild<QLabel*>("statusLine")->text(), "Indítási hiba: no such file");
  EXPECT_EQ(panel.widget().findChild<QPushButton*>("quitButton")->text(), "Kilépés");
  panel.present();
  test::saveScreenshot(panel.widget(), "panel_hungarian_no_phone");
}

}  // namespace
}  // namespace tovrane
