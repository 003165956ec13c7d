/*
 * Drives the pairing window with key and mouse events and compares the decisions it sends with the
 * expected ones: the request's id, yes or no, and the typed code if there is one. Prompts go in
 * through setPrompt() and present(), or through follow(), which also shows and hides the window;
 * the answers come out in the recorder. Further tests cover the change of language and font,
 * markup in a phone's name, and a window that is built only when a request needs it.
 */
#include "ui/qt/pairing_window.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <optional>
#include <string>
#include <vector>

#include "l10n/app_language_store.h"
#include "platform/fake/memory_settings.h"
#include "qt_test_app.h"
#include "ui/qt/interface_font.h"
#include "unit/ui/recording_pairing_decisions.h"

namespace tovrane {
namespace {

using Decision = test::PairingDecision;
using RecordingDecisions = test::RecordingPairingDecisions;
using test::pairingPrompt;

// The order of the members matters: the window uses the recorder and the language store, and the
// store uses the settings, so each is built before its user and destroyed after it. The window
// object already exists when the constructor's body selects Hungarian.
class PairingWindowTest : public ::testing::Test {
 protected:
  PairingWindowTest() { languages.setSelection(AppLanguage::hu); }

  template <typename T>
  T& find(const char* name) {
    auto* child = window.widget().findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return *child;
  }
  bool shown(const char* name) { return find<QWidget>(name).isVisible(); }

  QApplication& app = test::qtTestApp();  // before any widget
  MemorySettings settings;
  AppLanguageStore languages{settings};
  RecordingDecisions decisions;
  PairingWindow window{decisions, languages};
};

TEST_F(PairingWindowTest, TypedCodeKeepsSixDigitsAndConnectSendsIt) {
  window.setPrompt(pairingPrompt("r1", true));
  window.present();
  auto& field = find<QLineEdit>("codeField");
  auto& connect = find<QPushButton>("connectButton");
  EXPECT_EQ(window.widget().focusWidget(), &field) << "the code can be typed at once";
  // Of these eight characters the field keeps the digits, 12345, and Connect stays off at five.
  // Later the 6 completes the code and the 7 after it is dropped.
  QTest::keyClicks(&field, "12 3-4a5");
  EXPECT_EQ(field.text(), "12345");
  EXPECT_FALSE(connect.isEnabled());
  test::saveScreenshot(window.widget(), "pairing_code_five_digits");
  QTest::keyClicks(&field, "67");
  EXPECT_EQ(field.text(), "123456");
  EXPECT_TRUE(connect.isEnabled());
  test::saveScreenshot(window.widget(), "pairing_code_six_digits");
  QTest::mouseClick(&connect, Qt::LeftButton);
  EXPECT_EQ(decisions.decisions, (std::vector<Decision>{{"r1", true, "123456"}}));
  EXPECT_EQ(field.text(), "");
  EXPECT_FALSE(connect.isEnabled());

  window.setPrompt(pairingPrompt("r1", true, true));
  EXPECT_FALSE(shown("codeField"));
  test::saveScreenshot(window.widget(), "pairing_verifying");
}

TEST_F(PairingWindowTest, ANewRequestEmptiesTheField) {
  window.setPrompt(pairingPrompt("r1", true));
  window.present();
  QTest::keyClicks(&find<QLineEdit>("codeField"), "123");
  // Both prompts ask for a code. The new id must clear the digits typed for the old request.
  window.setPrompt(pairingPrompt("r2", true));
  EXPECT_EQ(find<QLineEdit>("codeField").text(), "");
}

TEST_F(PairingWindowTest, AcceptThenShowCodeThenCancel) {
  window.setPrompt(pairingPrompt("r1", false));
  window.present();
  EXPECT_TRUE(shown("acceptButton"));
  EXPECT_FALSE(shown("codeField"));
  test::saveScreenshot(window.widget(), "pairing_accept");
  QTest::mouseClick(&find<QPushButton>("acceptButton"), Qt::LeftButton);

  // The same request moves on to showing a code, so r1 gets two answers: yes without a code, then
  // no from Cancel. The code is text, which keeps its leading zeros.
  window.setPrompt(pairingPrompt("r1", false, true, "004217"));
  EXPECT_FALSE(shown("acceptButton"));
  EXPECT_TRUE(shown("shownCode"));
  EXPECT_EQ(find<QLabel>("shownCode").text(), "004217");
  test::saveScreenshot(window.widget(), "pairing_showing_code");
  QTest::mouseClick(&find<QPushButton>("cancelButton"), Qt::LeftButton);
  EXPECT_EQ(decisions.decisions,
            (std::vector<Decision>{{"r1", true, std::nullopt}, {"r1", false, std::nullopt}}));
}

TEST_F(PairingWindowTest, ClosingDeclinesButOrderingOutDoesNot) {
  window.setPrompt(pairingPrompt("r1", false, true, "004217"));
  window.present();
  // orderOut() hides the window and sends nothing, while close() declines the request. The second
  // present() is needed because no open window is left to close.
  window.orderOut();
  EXPECT_FALSE(window.widget().isVisible());
  EXPECT_TRUE(decisions.decisions.empty());

  window.present();
  EXPECT_TRUE(window.widget().close());
  EXPECT_FALSE(window.widget().isVisible());
  EXPECT_EQ(decisions.decisions, (std::vector<Decision>{{"r1", false, std::nullopt}}));

  // Without a request, closing has nothing to decline; the window only shows its icon.
  window.setPrompt(std::nullopt);
  window.present();
  EXPECT_FALSE(shown("cancelButton"));
  test::saveScreenshot(window.widget(), "pairing_no_request");
  window.widget().close();
  EXPECT_EQ(decisions.decisions.size(), 1u);
}

TEST_F(PairingWindowTest, FollowsThePublishedPromptWithoutDeciding) {
  window.follow(pairingPrompt("r1", false));
  EXPECT_TRUE(window.widget().isVisible());
  window.widget().hide();  // an update of the same request does not bring the window back
  window.follow(pairingPrompt("r1", false, true, "123456"));
  EXPECT_FALSE(window.widget().isVisible());
  window.follow(pairingPrompt("r2", true));
  EXPECT_TRUE(window.widget().isVisible());
  window.follow(std::nullopt);
  EXPECT_FALSE(window.widget().isVisible());
  EXPECT_TRUE(decisions.decisions.empty());
}

// Start-up builds no pairing window: it comes with the first request, and the host's "no
// request" before that leaves it unbuilt.
TEST_F(PairingWindowTest, IsBuiltWithTheFirstRequest) {
  const auto windows = [] { return QApplication::topLevelWidgets().size(); };
  // The fixture's window object already exists here, so the count shows what the second one adds:
  // nothing until a request comes, then exactly one window.
  const auto before = windows();
  PairingWindow later(decisions, languages);
  later.follow(std::nullopt);
  later.orderOut();
  EXPECT_EQ(windows(), before);
  later.follow(pairingPrompt("r1", false));
  EXPECT_EQ(windows(), before + 1);
  EXPECT_TRUE(later.widget().isVisible());
  EXPECT_EQ(later.widget().windowTitle(), "Tovrane · Csatlakoztatás");
}

TEST_F(PairingWindowTest, MarkupInAPhoneNameIsShownLiterally) {
  auto spoof = pairingPrompt("r1", false);
  // QLabel's default format detects rich text by itself and would show a bold name, a line break
  // and a link. Here the text has to come back character for character.
  spoof.phoneName = "<b>Apple</b><br>Rendszerfrissítés <a href='x'>jóváhagyva</a>";
  window.setPrompt(spoof);
  window.present();
  auto& name = find<QLabel>("phoneName");
  EXPECT_EQ(name.textFormat(), Qt::PlainText);
  EXPECT_EQ(name.text().toStdString(), spoof.phoneName);
  test::saveScreenshot(window.widget(), "pairing_markup_name");
}

TEST_F(PairingWindowTest, RetitlesWhenTheLanguageChanges) {
  window.setPrompt(pairingPrompt("r1", false));
  window.present();
  EXPECT_EQ(window.widget().windowTitle(), "Tovrane · Csatlakoztatás");
  EXPECT_EQ(find<QPushButton>("acceptButton").text(), "Elfogadom");
  languages.setSelection(AppLanguage::en);
  EXPECT_EQ(window.widget().windowTitle(), "Tovrane · Connect");
  EXPECT_EQ(find<QPushButton>("acceptButton").text(), "Accept");
  test::saveScreenshot(window.widget(), "pairing_accept_english");
}

// A long name keeps its two lines when the application's font changes while the window is open
// (a larger one here; the interface language's CJK font is no taller at this size), and the
// window takes the language's CJK font.
TEST_F(PairingWindowTest, TheNameKeepsTwoLinesWhenTheAppFontChanges) {
  auto prompt = pairingPrompt("r1", false);
  prompt.phoneName = "アンナのとても長い名前の iPhone 15 Pro Max（仕事用・予備）";
  window.setPrompt(prompt);
  window.present();
  auto& name = find<QLabel>("phoneName");
  const QFont original = QApplication::font();
  QFont larger = original;
  // At twice the size, a height limit worked out for two lines of the old font would hold about
  // one line, so the limit has to be worked out again when the font changes.
  larger.setPointSizeF(original.pointSizeF() * 2);
  QApplication::setFont(larger);
  // Qt hands the widgets the new font from the event loop.
  QCoreApplication::processEvents();
  EXPECT_GE(name.maximumHeight(), 2 * name.fontMetrics().lineSpacing());
  // The application font is shared by the tests that run in the same process, so the original goes
  // back before the Japanese part.
  QApplication::setFont(original);

  InterfaceFont font(languages);
  languages.setSelection(AppLanguage::ja);
  QCoreApplication::processEvents();
  EXPECT_GE(name.maximumHeight(), 2 * name.fontMetrics().lineSpacing());
  // QFontInfo names the font that was really picked, while QFont::family() repeats the one asked
  // for, so a missing Japanese font shows up here.
  EXPECT_EQ(QFontInfo(name.font()).family(),
            QString::fromStdString(cjkFontFamily(AppLanguage::ja).value_or("")));
  test::saveScreenshot(window.widget(), "pairing_accept_japanese");
}

}  // namespace
}  // namespace tovrane
