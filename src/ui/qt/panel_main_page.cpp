/*
 * Lays out the panel's main page once and then refills it on each render. The constructor creates
 * the cards and connects their buttons straight to PanelActions and AppUpdater; render() takes a
 * PanelPageInput and sets texts, visibility and list lengths from it. A click changes nothing on
 * the page by itself: its effect shows when render() is next called with new state. Connected
 * devices and nearby phones have varying counts, so they go through ReusedRows, while the rest are
 * fixed widgets kept in Parts.
 */
#include "ui/qt/panel_main_page.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "trust/nearby_phone.h"
#include "ui/app_updater.h"
#include "ui/nearby_card_view.h"
#include "ui/panel_actions.h"
#include "ui/panel_layout.h"
#include "ui/qt/brand.h"
#include "ui/qt/card.h"
#include "ui/qt/panel_page_input.h"
#include "ui/qt/panel_style.h"
#include "ui/qt/panel_text.h"
#include "ui/qt/phone_row.h"
#include "ui/qt/plain_text_label.h"
#include "ui/qt/reused_rows.h"
#include "ui/ui_texts.h"

namespace tovrane {
namespace {

// The button comes without a parent or a text: the caller's addWidget() gives it the first and
// render() the second, in the current language.
QPushButton* wideButton(std::string_view symbol, bool prominent) {
  auto* button = new QPushButton;
  button->setIcon(panelSymbol(symbol));
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  button->setDefault(prominent);
  return button;
}

}  // namespace

// Pointers to the widgets that render() changes. Qt's parent tree owns the widgets; the struct
// itself owns just the two row holders. The pointers have no initial value, so the constructor
// must set them before the first render().
struct PanelMainPage::Parts {
  Parts(PanelActions& givenActions, AppUpdater& givenUpdater)
      : actions(givenActions), updater(givenUpdater) {}

  // Held by reference, as in the button handlers, so both objects must outlive the page.
  PanelActions& actions;
  AppUpdater& updater;
  PanelPageInput shown;

  Card* updateCard;
  QLabel* updateTitle;
  QPushButton* updateNow;

  Card* connectionCard;
  QWidget* emptyGroup;
  QLabel* emptyTitle;
  QLabel* emptyHint;
  QVBoxLayout* deviceLines;
  std::unique_ptr<ReusedRows<QLabel>> devices;
  QPushButton* search;
  QWidget* progress;
  QLabel* progressText;
  QLabel* progressHint;
  QLabel* nearbyHeading;
  std::unique_ptr<ReusedRows<PhoneRow>> phones;
  QLabel* message;

  Card* permissionsCard;
  QLabel* permissionsTitle;
  QPushButton* allowInput;
  QPushButton* allowScreen;

  Card* remoteCard;
  QLabel* globe;
  QLabel* remoteTitle;
  QLineEdit* tailnetAddress;
  QPushButton* openTailscale;
};

// The order of the addWidget() calls is the order on screen: update, connection, permissions,
// remote. No text is set here, so the page is blank until render() has run.
PanelMainPage::PanelMainPage(PanelActions& actions, AppUpdater& updater, QWidget* parent)
    : QWidget(parent), parts_(std::make_unique<Parts>(actions, updater)) {
  Parts& p = *parts_;
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(12);

  p.updateCard = new Card(brandAccent());
  p.updateCard->setObjectName("updateCard");
  p.updateTitle = styledLabel(TextStyle::calloutSemibold);
  p.updateCard->content()->addWidget(p.updateTitle);
  p.updateNow = wideButton("view-refresh", true);
  p.updateNow->setObjectName("updateNowButton");
  // The handler captures the updater itself and not the local p, which ends with the constructor.
  QObject::connect(p.updateNow, &QPushButton::clicked, [&updater] { updater.checkForUpdates(); });
  p.updateCard->content()->addWidget(p.updateNow);
  page->addWidget(p.updateCard);

  p.connectionCard = new Card;
  p.connectionCard->setObjectName("connectionCard");
  auto* card = p.connectionCard->content();
  // Icon, title and hint share one parent so that a single setVisible() in render() switches all
  // three.
  p.emptyGroup = new QWidget;
  auto* empty = new QVBoxLayout(p.emptyGroup);
  empty->setSpacing(6);
  empty->setContentsMargins(0, 6, 0, 6);
  empty->addWidget(symbolLabel("phone", 30), 0, Qt::AlignHCenter);
  p.emptyTitle = styledLabel(TextStyle::calloutSemibold);
  p.emptyTitle->setAlignment(Qt::AlignHCenter);
  empty->addWidget(p.emptyTitle);
  p.emptyHint = styledLabel(TextStyle::note);
  p.emptyHint->setAlignment(Qt::AlignHCenter);
  empty->addWidget(p.emptyHint);
  card->addWidget(p.emptyGroup);
  // The layout is placed now, while still empty, so that rows created later appear above the
  // search button and not at the end of the card.
  p.deviceLines = new QVBoxLayout;
  p.deviceLines->setSpacing(4);
  card->addLayout(p.deviceLines);
  // Runs when a new line is needed. The green is set here once because render() changes only a
  // line's text. Starting from the label's own palette keeps its other colours.
  p.devices = std::make_unique<ReusedRows<QLabel>>(p.deviceLines, [] {
    auto* line = styledLabel(TextStyle::calloutSemibold);
    line->setObjectName("connectedDevice");
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, QColor(40, 160, 70));
    line->setPalette(palette);
    return line;
  });
  p.search = wideButton("edit-find", true);
  p.search->setObjectName("searchButton");
  QObject::connect(p.search, &QPushButton::clicked, [&actions] { actions.startNearbySearch(); });
  card->addWidget(p.search);
  // Wraps the bar and both texts so that the search progress comes and goes as one.
  p.progress = new QWidget;
  auto* progress = new QVBoxLayout(p.progress);
  progress->setContentsMargins(0, 0, 0, 0);
  auto* progressRow = new QHBoxLayout;
  progressRow->setSpacing(8);
  auto* spinner = new QProgressBar;
  // An empty range makes the bar run as a busy indicator, since a search has no known length.
  spinner->setRange(0, 0);
  spinner->setTextVisible(false);
  spinner->setFixedSize(40, 8);
  progressRow->addWidget(spinner);
  p.progressText = styledLabel(TextStyle::note);
  p.progressText->setObjectName("searchProgress");
  progressRow->addWidget(p.progressText, 1);
  progress->addLayout(progressRow);
  p.progressHint = styledLabel(TextStyle::note);
  progress->addWidget(p.progressHint);
  card->addWidget(p.progress);
  p.nearbyHeading = styledLabel(TextStyle::heading);
  p.nearbyHeading->setContentsMargins(0, 2, 0, 0);
  card->addWidget(p.nearbyHeading);
  // Like deviceLines, this empty layout holds the place of its rows, here between the heading and
  // the message.
  auto* phoneRows = new QVBoxLayout;
  card->addLayout(phoneRows);
  p.phones = std::make_unique<ReusedRows<PhoneRow>>(
      phoneRows, [] { return new PhoneRow("nearbyPhone", "joinButton"); });
  p.message = styledLabel(TextStyle::note);
  p.message->setObjectName("nearbyMessage");
  card->addWidget(p.message);
  page->addWidget(p.connectionCard);

  p.permissionsCard = new Card(QColor(255, 149, 0));
  p.permissionsCard->setObjectName("permissionsCard");
  p.permissionsTitle = styledLabel(TextStyle::calloutSemibold);
  p.permissionsCard->content()->addWidget(p.permissionsTitle);
  p.allowInput = wideButton("input-mouse", false);
  p.allowInput->setObjectName("allowInputButton");
  QObject::connect(p.allowInput, &QPushButton::clicked,
                   [&actions] { actions.checkAccessibility(); });
  p.permissionsCard->content()->addWidget(p.allowInput);
  p.allowScreen = wideButton("camera-video", false);
  p.allowScreen->setObjectName("allowScreenButton");
  QObject::connect(p.allowScreen, &QPushButton::clicked,
                   [&actions] { actions.requestScreenRecording(); });
  p.permissionsCard->content()->addWidget(p.allowScreen);
  page->addWidget(p.permissionsCard);

  p.remoteCard = new Card;
  p.remoteCard->setObjectName("remoteCard");
  auto* remoteRow = new QHBoxLayout;
  remoteRow->setSpacing(10);
  p.globe = new QLabel;
  // The width is wider than the 20 pixel icon and fixed, so the text beside it starts at the same
  // place whichever pixmap is shown.
  p.globe->setFixedWidth(24);
  remoteRow->addWidget(p.globe);
  auto* remoteText = new QVBoxLayout;
  remoteText->setSpacing(2);
  p.remoteTitle = styledLabel(TextStyle::calloutSemibold);
  remoteText->addWidget(p.remoteTitle);
  // Read-only and frameless: the whole address can be selected and copied even when it is
  // longer than the line.
  p.tailnetAddress = new QLineEdit;
  p.tailnetAddress->setObjectName("tailnetAddress");
  p.tailnetAddress->setReadOnly(true);
  p.tailnetAddress->setFrame(false);
  p.tailnetAddress->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  remoteText->addWidget(p.tailnetAddress);
  remoteRow->addLayout(remoteText, 1);
  p.remoteCard->content()->addLayout(remoteRow);
  p.openTailscale = new QPushButton;
  p.openTailscale->setObjectName("openTailscaleButton");
  QObject::connect(p.openTailscale, &QPushButton::clicked, [&actions] { actions.openTailscale(); });
  p.remoteCard->content()->addWidget(p.openTailscale, 0, Qt::AlignLeft);
  page->addWidget(p.remoteCard);
}

PanelMainPage::~PanelMainPage() = default;

// Can be called any number of times with any input: whatever an earlier call left visible is set
// again here. Only the update and permissions cards are hidden as a whole; the connection and
// remote cards change inside.
void PanelMainPage::render(const PanelPageInput& input) {
  Parts& p = *parts_;
  p.shown = input;
  const AppLanguage lang = input.language;
  // mainCards() decides which cards apply, and the page asks only whether a card is in the list.
  // The list's order has no effect here, as the layout was fixed by the constructor.
  const auto cards = mainCards(input.host, input.updates.availableVersion);
  const auto has = [&](MainCard card) {
    return std::find(cards.begin(), cards.end(), card) != cards.end();
  };

  p.updateCard->setVisible(has(MainCard::update));
  // Only a present version may be dereferenced. Without one the title keeps its old text, which is
  // not seen as long as mainCards() leaves the card out.
  if (input.updates.availableVersion) {
    p.updateTitle->setText(
        toQString(uiFormat(ui_text::kUpdateAvailable, lang, {*input.updates.availableVersion})));
  }
  p.updateNow->setText(panelText(ui_text::kUpdateNow, lang));

  const auto& names = input.host.connectedDeviceNames;
  // The empty group and the device lines exclude each other: with no names the group shows and the
  // list has length zero.
  p.emptyGroup->setVisible(names.empty());
  p.emptyTitle->setText(panelText(ui_text::kNoConnectedDevice, lang));
  p.emptyHint->setText(panelText(ui_text::kOpenAppOnDevice, lang));
  // The length is set before the loop so that each index below names.size() has a line to write
  // to.
  p.devices->resize(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    (*p.devices)[i]->setText(QString::fromUtf8("✓ ") + QString::fromStdString(names[i]));
  }
  p.search->setText(panelText(ui_text::kFindDevice, lang));
  const NearbyCardView nearby = nearbyCardView(input.nearby);
  p.progress->setVisible(nearby.progress);
  p.progressText->setText(panelText(ui_text::kSearchingDevices, lang));
  p.progressHint->setText(panelText(ui_text::kSearchHint, lang));
  p.nearbyHeading->setVisible(nearby.phones);
  p.nearbyHeading->setText(panelText(ui_text::kNearbyDevices, lang));
  const auto& phones = input.nearby.phones;
  p.phones->resize(phones.size());
  for (std::size_t i = 0; i < phones.size(); ++i) {
    PhoneRow* row = (*p.phones)[i];
    row->name->setText(QString::fromStdString(phones[i].name));
    row->button->setText(panelText(ui_text::kJoin, lang));
    // Rows are reused, so the action has to be replaced together with the name; otherwise the
    // button would invite the phone that stood in this row before. The phone is copied because the
    // click comes long after input may be gone.
    row->action = [&actions = p.actions, phone = phones[i]] { actions.invitePhone(phone); };
  }
  p.message->setVisible(nearby.messageKey.has_value());
  // The view gives a text key and not a text, so the message follows the language of this render.
  if (nearby.messageKey) p.message->setText(panelText(*nearby.messageKey, lang));

  p.permissionsCard->setVisible(has(MainCard::permissions));
  p.permissionsTitle->setText(QString::fromUtf8("⚠ ") +
                              panelText(ui_text::kPermissionsNeeded, lang));
  // Each button goes once its own permission is granted. With input allowed and the screen not,
  // only the screen button is left.
  p.allowInput->setVisible(!input.host.accessibilityAllowed);
  p.allowInput->setText(panelText(ui_text::kAllowInput, lang));
  p.allowScreen->setVisible(!input.host.screenAllowed);
  p.allowScreen->setText(panelText(ui_text::kAllowScreenRecording, lang));

  // An empty address means that remote access is not set up: the globe is greyed, the title
  // changes and the address field is hidden. The button below stays in both cases.
  const bool tailnet = !input.host.tailnetAddress.empty();
  const QIcon globe = panelSymbol("network-workgroup");
  p.globe->setPixmap(globe.pixmap(20, 20, tailnet ? QIcon::Normal : QIcon::Disabled));
  p.remoteTitle->setText(panelText(tailnet ? ui_text::kRemoteReady : ui_text::kRemoteSetUp, lang));
  p.tailnetAddress->setVisible(tailnet);
  p.tailnetAddress->setText(QString::fromStdString(input.host.tailnetAddress));
  // setText() leaves the cursor at the end, which would scroll a long address to its tail;
  // position 0 shows its beginning.
  p.tailnetAddress->setCursorPosition(0);
  p.openTailscale->setText(panelText(ui_text::kOpenTailscale, lang));
}

}  // namespace tovrane
