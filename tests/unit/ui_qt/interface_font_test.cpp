// Japanese, Chinese and Korean texts are shown in one font, the language's own, in every window,
// also after the language changes while they are open; other languages keep the app's font.
// The CJK fonts come from scripts/debian-packages.
#include "ui/qt/interface_font.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QMenu>
#include <QRawFont>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <set>

#include "host/host_published_state.h"
#include "l10n/status_texts.h"
#include "panel_on_fakes.h"
#include "ui/qt/panel_style.h"
#include "ui/qt/status_menu.h"

namespace tovrane {
namespace {

struct CjkCase {
  AppLanguage language;
  QFontDatabase::WritingSystem script;
  // A text of the panel in that language, with Latin letters before it.
  const char* text;
};
const CjkCase kCjkCases[] = {
    {AppLanguage::ja, QFontDatabase::Japanese, "Tovrane · 接続されたデバイスはありません"},
    {AppLanguage::zh, QFontDatabase::SimplifiedChinese, "Tovrane · 没有已连接的设备"},
    {AppLanguage::zhHant, QFontDatabase::TraditionalChinese, "Tovrane · 沒有已連線的裝置"},
    {AppLanguage::ko, QFontDatabase::Korean, "Tovrane · 연결된 기기 없음"},
};

QString familyOf(const std::optional<std::string>& family) {
  return family ? QString::fromStdString(*family) : QString();
}

// The families the glyphs of the text come from when laid out in the font.
std::set<QString> shapingFamilies(const QString& text, const QFont& font) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  while (layout.createLine().isValid()) {
  }
  layout.endLayout();
  std::set<QString> families;
  for (const QGlyphRun& run : layout.glyphRuns()) families.insert(run.rawFont().familyName());
  return families;
}

TEST(CjkFontFamilyTest, OnlyJapaneseChineseAndKoreanHaveOneThatWritesTheirScript) {
  test::qtTestApp();
  for (const CjkCase& cjk : kCjkCases) {
    const auto family = cjkFontFamily(cjk.language);
    ASSERT_TRUE(family.has_value()) << code(cjk.language);
    EXPECT_TRUE(QFontDatabase::writingSystems(familyOf(family)).contains(cjk.script))
        << code(cjk.language) << ": " << *family;
  }
  for (AppLanguage language : allAppLanguages()) {
    if (language == AppLanguage::ja || language == AppLanguage::ko || language == AppLanguage::zh ||
        language == AppLanguage::zhHant) {
      continue;
    }
    EXPECT_FALSE(cjkFontFamily(language).has_value()) << code(language);
  }
}

class InterfaceFontTest : public ::testing::Test, public test::PanelOnFakes {
 protected:
  InterfaceFontTest() {
    HostPublishedState host;
    host.status = std::string(status_text::kReachableOnLocalNetwork);
    panel.showHost(host);
    panel.present();
  }

  // What a widget of the panel shows its text in.
  QString panelFamily(const char* name) {
    QCoreApplication::processEvents();
    auto* widget = find(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget == nullptr ? QString() : QFontInfo(widget->font()).family();
  }

  QFont original = QApplication::font();
};

// A semibold heading once took its kana from one font and 接 from another.
TEST_F(InterfaceFontTest, AHeadingIsShapedInTheLanguagesFontAlone) {
  InterfaceFont font(languages);
  for (const CjkCase& cjk : kCjkCases) {
    languages.setSelection(cjk.language);
    for (TextStyle style : {TextStyle::body, TextStyle::heading, TextStyle::calloutSemibold}) {
      QLabel* label = styledLabel(style);
      EXPECT_EQ(shapingFamilies(QString::fromUtf8(cjk.text), label->font()),
                std::set<QString>{familyOf(cjkFontFamily(cjk.language))})
          << code(cjk.language) << ", style " << static_cast<int>(style);
      delete label;
    }
  }
}

TEST_F(InterfaceFontTest, OpenWindowsFollowALanguageChange) {
  StatusMenu menu(languages, model, updater, {});
  const QString originalFamily = QFontInfo(original).family();
  languages.setSelection(AppLanguage::hu);
  InterfaceFont font(languages);
  EXPECT_EQ(QApplication::font(), original) << "no CJK language, no change";

  for (const CjkCase& cjk : kCjkCases) {
    languages.setSelection(cjk.language);
    const QString family = familyOf(cjkFontFamily(cjk.language));
    // Labels with a style of their own, plain labels, buttons and the status menu.
    for (const char* name : {"statusLine", "footerVersion", "quitButton"}) {
      EXPECT_EQ(panelFamily(name), family) << code(cjk.language) << ", " << name;
    }
    EXPECT_EQ(QFontInfo(menu.menu().font()).family(), family) << code(cjk.language);
  }

  languages.setSelection(AppLanguage::de);
  EXPECT_EQ(QApplication::font(), original);
  EXPECT_EQ(panelFamily("statusLine"), originalFamily);
  EXPECT_EQ(QFontInfo(menu.menu().font()).family(), originalFamily);
}

// The page area is measured again in the new font, which Qt hands the widgets from the event loop
// after the panel has rendered the new language: no part of the main page is hidden below it,
// whether the language changes on the main page or on the settings page (as the picker does).
TEST_F(InterfaceFontTest, ThePageAreaIsMeasuredInTheNewFont) {
  InterfaceFont font(languages);
  auto* area = find<QScrollArea>("pageArea");
  ASSERT_NE(area, nullptr);
  const auto mainPageIsWhole = [&](AppLanguage language, const char* where) {
    QCoreApplication::processEvents();
    EXPECT_LE(area->widget()->heightForWidth(area->viewport()->width()), area->viewport()->height())
        << code(language) << ", changed on the " << where;
  };
  const AppLanguage languagesInTurn[] = {AppLanguage::ja, AppLanguage::en,     AppLanguage::ko,
                                         AppLanguage::zh, AppLanguage::zhHant, AppLanguage::hu};
  for (AppLanguage language : languagesInTurn) {
    languages.setSelection(language);
    mainPageIsWhole(language, "main page");
  }
  for (AppLanguage language : languagesInTurn) {
    model.setShowSettings(true);
    QCoreApplication::processEvents();
    languages.setSelection(language);
    QCoreApplication::processEvents();
    model.setShowSettings(false);
    mainPageIsWhole(language, "settings page");
  }
}

TEST_F(InterfaceFontTest, TheAppFontIsGivenBackAtTheEnd) {
  languages.setSelection(AppLanguage::ja);
  { InterfaceFont font(languages); }
  EXPECT_EQ(QApplication::font(), original);
}

}  // namespace
}  // namespace tovrane
