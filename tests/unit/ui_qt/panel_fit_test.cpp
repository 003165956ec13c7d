// Every page of the panel fits its 340 px in every language, on real glyphs (the fonts come from
// scripts/debian-packages): nothing needs more width than the panel has, and no button, switch,
// group title or one-line label is cut. Wrapped notes get the height their lines need. The main
// page and the settings page with "Haladó" open are saved to the build folder for review.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QToolButton>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/host_published_state.h"
#include "l10n/status_texts.h"
#include "panel_on_fakes.h"
#include "trust/nearby_discovery.h"
#include "trust/nearby_texts.h"
#include "ui/panel_layout.h"
#include "ui/qt/interface_direction.h"
#include "ui/qt/interface_font.h"
#include "ui/qt/status_menu.h"

namespace tovrane {
namespace {

std::string describe(const QWidget& widget, const QString& text) {
  std::ostringstream out;
  out << widget.metaObject()->className();
  if (!widget.objectName().isEmpty()) out << " " << widget.objectName().toStdString();
  out << " \"" << text.toStdString() << "\"";
  return out.str();
}

// The text a button, label or picker shows; null for other widgets and for pictures.
std::optional<QString> shownText(const QWidget& widget) {
  if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) return button->text();
  if (const auto* label = qobject_cast<const QLabel*>(&widget)) return label->text();
  if (const auto* picker = qobject_cast<const QComboBox*>(&widget)) return picker->currentText();
  return std::nullopt;
}

// The space the widget needs to show all its text: wide for one line, high for wrapped text.
struct Need {
  int needed;
  int has;
  const char* what;
};
Need needOf(const QWidget& widget) {
  if (const auto* label = qobject_cast<const QLabel*>(&widget); label && label->wordWrap()) {
    return {label->heightForWidth(label->width()), label->height(), "high"};
  }
  return {widget.sizeHint().width(), widget.width(), "wide"};
}

// What is cut among the texts shown in the panel.
std::vector<std::string> whatDoesNotFit(QWidget& panel) {
  // Layouts place their widgets on the event loop's next turns; wrapped labels settle over a few.
  for (int turn = 0; turn < 10; ++turn) QCoreApplication::processEvents();
  std::vector<std::string> faults;
  for (QWidget* widget : panel.findChildren<QWidget*>()) {
    const auto text = shownText(*widget);
    if (!text || text->isEmpty() || !widget->isVisibleTo(&panel)) continue;
    // A page wider than the panel scrolls sideways: what lies past the panel's edge is cut.
    const int left = widget->mapTo(&panel, QPoint(0, 0)).x();
    if (left < 0 || left + widget->width() > kPanelWidth) {
      faults.push_back(describe(*widget, *text) + " spans " + std::to_string(left) + " to " +
                       std::to_string(left + widget->width()) + " px");
    }
    if (const Need need = needOf(*widget); need.needed > need.has) {
      faults.push_back(describe(*widget, *text) + " needs " + std::to_string(need.needed) + " px " +
                       need.what + ", has " + std::to_string(need.has));
    }
  }
  return faults;
}

HostPublishedState hostWithEverything() {
  HostPublishedState host;
  host.status = std::string(status_text::kReachableOnLocalNetwork);
  host.pairCode = "042917";
  host.certificateFingerprint = "3f9a0c1d7e2b44a5";
  host.certificateExpiresAt = WallTime(std::chrono::seconds(1'800'000'000));
  host.accessibilityAllowed = false;
  host.screenAllowed = false;
  host.p2pEnabled = true;
  host.tailnetAddress = "anna-gepe.tail1234.ts.net";
  host.authorizedDevices = {
      AuthorizedDevice{.id = "d1", .name = "Anna iPhone", .tokenHash = "", .pairedAt = 0}};
  return host;
}

class PanelFitTest : public ::testing::TestWithParam<AppLanguage>, public test::PanelOnFakes {
 protected:
  PanelFitTest() {
    facts.internetRouteAvailable = true;
    strays = {"/home/anna/Downloads/tovrane", "/home/anna/Desktop/tovrane"};
    languages.setSelection(GetParam());
  }
  ~PanelFitTest() override { QGuiApplication::setLayoutDirection(Qt::LeftToRight); }

  void expectFits(const char* page) {
    for (const std::string& fault : whatDoesNotFit(panel.widget())) {
      ADD_FAILURE() << code(GetParam()) << ", " << page << ": " << fault;
    }
  }
  void screenshot(const std::string& page) {
    test::saveScreenshot(panel.widget(), "fit_" + page + "_" + std::string(code(GetParam())));
  }

  InterfaceDirection direction{languages};
  // Set after the panel is built, as when the language changes while it is open.
  InterfaceFont font{languages};
};

TEST_P(PanelFitTest, EveryPageFitsThePanel) {
  HostPublishedState host = hostWithEverything();
  panel.showHost(host);
  NearbyDiscoveryState nearby;
  nearby.searching = true;
  panel.showNearby(nearby);
  panel.present();
  expectFits("main page, permissions and search");
  screenshot("main");

  host.accessibilityAllowed = true;
  host.screenAllowed = true;
  host.connectedDeviceNames = {"Anna iPhone"};
  host.status = std::string(status_text::kApproveLoginItem);
  panel.showHost(host);
  nearby.searching = false;
  nearby.phones = {{"p1", "Béla iPhone"}};
  nearby.message = std::string(nearby_text::kInvitationSent);
  panel.showNearby(nearby);
  expectFits("main page, connected and nearby");

  host.screenAllowed = false;
  panel.showHost(host);
  model.setShowSettings(true);
  expectFits("settings page");
  auto* advanced = find<QWidget>("advancedGroup");
  ASSERT_NE(advanced, nullptr);
  for (auto* toggle : advanced->findChildren<QToolButton*>()) toggle->click();
  expectFits("settings page, advanced open");
  screenshot("settings_advanced");
}

// The status menu's items: the menu must fit a small screen's width.
TEST_P(PanelFitTest, TheStatusMenuFitsTheScreen) {
  StatusMenu menu(languages, model, updater, {});
  const int screenWidth = QGuiApplication::primaryScreen()->availableGeometry().width();
  EXPECT_LE(menu.menu().sizeHint().width(), std::min(screenWidth, 2 * kPanelWidth))
      << code(GetParam());
}

std::vector<AppLanguage> everyLanguage() {
  std::vector<AppLanguage> languages;
  for (AppLanguage language : allAppLanguages()) {
    if (language != AppLanguage::system) languages.push_back(language);
  }
  return languages;
}

INSTANTIATE_TEST_SUITE_P(Languages, PanelFitTest, ::testing::ValuesIn(everyLanguage()),
                         [](const auto& info) {
                           std::string name(code(info.param));
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace tovrane
