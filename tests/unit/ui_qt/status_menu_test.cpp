// The status item's menu on the offscreen platform, on a host over fakes.
#include "ui/qt/status_menu.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTest>

#include "l10n/app_language_store.h"
#include "qt_test_app.h"
#include "support/host_fakes.h"
#include "ui/app_updater.h"
#include "ui/panel_facts.h"
#include "ui/qt/about_window.h"
#include "ui/shared_panel_model.h"

namespace tovrane {
namespace {

class StatusMenuTest : public ::testing::Test, public test::HostFakes {
 protected:
  StatusMenuTest() {
    languages.setSelection(AppLanguage::hu);
    host = RemoteHost::create(environment(), {.startServices = false});
    time.runUntilIdle();
    menu.install(host);
  }
  ~StatusMenuTest() override { release(host); }

  // The titles in order, "-" for a separator.
  std::vector<std::string> titles() {
    std::vector<std::string> out;
    for (QAction* action : menu.menu().actions()) {
      out.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    }
    return out;
  }
  QAction* item(int index) { return menu.menu().actions().at(index); }

  QApplication& app = test::qtTestApp();  // before any widget
  std::shared_ptr<RemoteHost> host;
  AppLanguageStore languages{settings};
  SharedPanelModel model;
  AppUpdater updater{mainQueue, nullptr, {}};
  int presented = 0;
  int abouts = 0;
  int quits = 0;
  StatusMenu menu{languages,
                  model,
                  updater,
                  {.presentPanel = [this] { ++presented; },
                   .about = [this] { ++abouts; },
                   .quit = [this] { ++quits; }}};
};

TEST_F(StatusMenuTest, SevenItemsInOrderWithSeparatorsAndShortcuts) {
  EXPECT_EQ(titles(),
            (std::vector<std::string>{"Tovrane megnyitása", "Eszköz keresése", "-", "Beállítások…",
                                      "Indítás bejelentkezéskor", "-", "Frissítések keresése…",
                                      "A Tovrane névjegye", "Kilépés"}));
  EXPECT_EQ(item(3)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
  EXPECT_EQ(item(8)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
  EXPECT_TRUE(item(4)->isCheckable());
  EXPECT_FALSE(item(4)->isChecked());
  // The package manager updates the app.
  EXPECT_FALSE(item(6)->isEnabled());
  // A language change rebuilds the menu at once: tray hosts read it without asking.
  languages.setSelection(AppLanguage::en);
  EXPECT_EQ(titles().front(), "Open Tovrane");
  EXPECT_EQ(titles().back(), "Quit");
}

// The shortcuts the open menu shows work while it is open.
TEST_F(StatusMenuTest, CtrlQInTheOpenMenuQuits) {
  menu.menu().popup(QPoint(10, 10));
  QCoreApplication::processEvents();
  QTest::keyClick(&menu.menu(), Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(quits, 1);
  EXPECT_FALSE(menu.menu().isVisible());
  menu.menu().popup(QPoint(10, 10));
  QTest::keyClick(&menu.menu(), Qt::Key_Comma, Qt::ControlModifier);
  EXPECT_TRUE(model.showSettings());
  EXPECT_EQ(presented, 1);
  menu.menu().hide();
}

// Wide enough that a window manager's title bar shows the whole title.
TEST_F(StatusMenuTest, TheAboutWindowFitsItsTitle) {
  PanelFacts facts;
  facts.version = "0.1.0";
  AboutWindow about(languages, facts);
  about.present();
  QCoreApplication::processEvents();
  EXPECT_GE(about.widget().width(), AboutWindow::kMinimumWidth);
  EXPECT_GE(about.widget().width(),
            about.widget().fontMetrics().horizontalAdvance(about.widget().windowTitle()) + 150);
  about.widget().hide();
}

TEST_F(StatusMenuTest, ActionsOpenThePanelOnTheirPage) {
  model.setShowSettings(true);
  item(0)->trigger();
  EXPECT_FALSE(model.showSettings());
  item(3)->trigger();
  EXPECT_TRUE(model.showSettings());
  item(1)->trigger();
  EXPECT_FALSE(model.showSettings());
  EXPECT_TRUE(model.searchRequested());
  EXPECT_EQ(presented, 3);
  item(7)->trigger();
  item(8)->trigger();
  EXPECT_EQ(abouts, 1);
  EXPECT_EQ(quits, 1);
}

TEST_F(StatusMenuTest, LaunchAtLoginToggleAndCheckMark) {
  item(4)->trigger();
  time.runUntilIdle();
  EXPECT_TRUE(host->published().launchAtLoginEnabled);
  menu.followLaunchAtLogin(host->published().launchAtLoginEnabled);
  EXPECT_TRUE(item(4)->isChecked());
  // With the host gone the item shows unchecked and does nothing.
  release(host);
  menu.rebuild();
  EXPECT_FALSE(item(4)->isChecked());
  item(4)->trigger();
}

}  // namespace
}  // namespace tovrane
