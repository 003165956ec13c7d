// The interface's direction follows the language: mirrored for Arabic, Persian, Hebrew and Urdu,
// also when the language changes while the panel is open.
#include "ui/qt/interface_direction.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QMessageBox>
#include <QToolButton>
#include <set>

#include "host/host_published_state.h"
#include "l10n/status_texts.h"
#include "panel_on_fakes.h"
#include "ui/qt/collapsible_group.h"
#include "ui/qt/status_menu.h"

namespace tovrane {
namespace {

TEST(InterfaceDirectionTest, RightToLeftExactlyForArabicPersianHebrewAndUrdu) {
  const std::set<AppLanguage> rightToLeft{AppLanguage::ar, AppLanguage::fa, AppLanguage::he,
                                          AppLanguage::ur};
  for (AppLanguage language : allAppLanguages()) {
    EXPECT_EQ(layoutDirectionOf(language),
              rightToLeft.contains(language) ? Qt::RightToLeft : Qt::LeftToRight)
        << code(language);
  }
}

class InterfaceDirectionPanelTest : public ::testing::Test, public test::PanelOnFakes {
 protected:
  InterfaceDirectionPanelTest() {
    HostPublishedState host;
    host.status = std::string(status_text::kReachableOnLocalNetwork);
    panel.showHost(host);
  }
  // The direction is the application's: the next test starts left to right.
  ~InterfaceDirectionPanelTest() override { QGuiApplication::setLayoutDirection(Qt::LeftToRight); }

  int leftEdge(const char* name) {
    QWidget* child = find(name);
    EXPECT_NE(child, nullptr) << name;
    return child == nullptr ? 0 : child->mapTo(&panel.widget(), QPoint(0, 0)).x();
  }
  bool gearLeftOfStatusLine() {
    // Layouts place their widgets again on the event loop's next turn.
    QCoreApplication::processEvents();
    return leftEdge("settingsButton") < leftEdge("statusLine");
  }
};

TEST_F(InterfaceDirectionPanelTest, ThePanelMirrorsAndFollowsALanguageChange) {
  languages.setSelection(AppLanguage::ar);
  InterfaceDirection direction(languages);
  StatusMenu menu(languages, model, updater, {});
  panel.present();
  EXPECT_TRUE(panel.widget().isRightToLeft());
  EXPECT_TRUE(gearLeftOfStatusLine());
  EXPECT_TRUE(menu.menu().isRightToLeft());
  EXPECT_TRUE(QMessageBox().isRightToLeft()) << "alerts made later";
  model.setShowSettings(true);
  const auto* back = find<QToolButton>("backButton");
  ASSERT_NE(back, nullptr);
  if (back->icon().isNull()) {
    EXPECT_EQ(back->text(), "›");
  } else {
    EXPECT_EQ(back->property("symbol").toString(), "go-next");
  }
  model.setShowSettings(false);

  languages.setSelection(AppLanguage::de);
  EXPECT_FALSE(panel.widget().isRightToLeft());
  EXPECT_FALSE(gearLeftOfStatusLine());
  EXPECT_FALSE(menu.menu().isRightToLeft());

  languages.setSelection(AppLanguage::he);
  EXPECT_TRUE(gearLeftOfStatusLine());
  // "System" follows the desktop's language.
  setenv("LANGUAGE", "ur", 1);
  languages.setSelection(AppLanguage::system);
  EXPECT_TRUE(gearLeftOfStatusLine());
  setenv("LANGUAGE", "fr", 1);
  languages.setSelection(AppLanguage::fr);
  languages.setSelection(AppLanguage::system);
  EXPECT_FALSE(gearLeftOfStatusLine());
  unsetenv("LANGUAGE");
}

// The whole header mirrors: the wordmark keeps to the leading edge with the status dot.
TEST_F(InterfaceDirectionPanelTest, TheWordmarkStartsWhereTheStatusLineStarts) {
  InterfaceDirection direction(languages);
  panel.present();
  const auto edges = [this](const char* name) {
    QCoreApplication::processEvents();
    QWidget* child = find(name);
    EXPECT_NE(child, nullptr) << name;
    const int left = child == nullptr ? 0 : child->mapTo(&panel.widget(), QPoint(0, 0)).x();
    return std::pair{left, left + (child == nullptr ? 0 : child->width())};
  };
  languages.setSelection(AppLanguage::en);
  EXPECT_EQ(edges("wordmark").first, edges("statusDot").first);
  for (AppLanguage language :
       {AppLanguage::ar, AppLanguage::fa, AppLanguage::he, AppLanguage::ur}) {
    languages.setSelection(language);
    EXPECT_EQ(edges("wordmark").second, edges("statusDot").second) << code(language);
  }
}

// Arrows point along the reading direction: back to the right and a closed group to the left
// in a right-to-left language.
TEST_F(InterfaceDirectionPanelTest, ArrowsTurnWithTheDirection) {
  CollapsibleGroup group(0, 0);
  languages.setSelection(AppLanguage::fa);
  InterfaceDirection direction(languages);
  EXPECT_EQ(group.toggle()->arrowType(), Qt::LeftArrow);
  group.toggle()->click();
  EXPECT_EQ(group.toggle()->arrowType(), Qt::DownArrow);
  group.toggle()->click();
  languages.setSelection(AppLanguage::en);
  EXPECT_EQ(group.toggle()->arrowType(), Qt::RightArrow);
}

}  // namespace
}  // namespace tovrane
