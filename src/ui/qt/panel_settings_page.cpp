/*
 * Builds the settings page once, one card per section, and refills it on each render. Controls act
 * through the Services they were given: switches and buttons call the actions, the updater, the
 * hooks or the language store, and the page shows the result when render() next runs. Switches
 * report both user and program changes, so render() must set them through showChecked(), or
 * displaying a state would send it back as a command. Most of what is shown comes from the input,
 * but the hooks, the facts and the language selection are read from the services during render(),
 * so the same input can draw differently.
 */
#include "ui/qt/panel_settings_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

#include "l10n/app_language_store.h"
#include "l10n/isolated_data.h"
#include "l10n/status_texts.h"
#include "l10n/translations.h"
#include "ui/agent_hook_rows.h"
#include "ui/app_updater.h"
#include "ui/panel_actions.h"
#include "ui/panel_facts.h"
#include "ui/panel_layout.h"
#include "ui/qt/brand.h"
#include "ui/qt/card.h"
#include "ui/qt/collapsible_group.h"
#include "ui/qt/panel_page_input.h"
#include "ui/qt/panel_style.h"
#include "ui/qt/panel_text.h"
#include "ui/qt/phone_row.h"
#include "ui/qt/plain_text_label.h"
#include "ui/qt/reused_rows.h"
#include "ui/skeleton_date.h"
#include "ui/ui_texts.h"

namespace tovrane {
namespace {

// Shows the host's state on a switch without taking it for the user's change.
void showChecked(QCheckBox* box, bool on) {
  // The handlers are connected to toggled, which setChecked() emits as well when the value
  // changes. The blocker restores the signals when the function ends.
  const QSignalBlocker quiet(box);
  box->setChecked(on);
}

QString pathText(const std::filesystem::path& path, AppLanguage language) {
  return toQString(isolatedData(path.string(), language));
}

// Lets the mouse select and copy the text. Returns the same label so that the call can wrap its
// creation.
QLabel* selectable(QLabel* label) {
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

}  // namespace

// One coding agent: whether its hook is in its configuration, and the button that changes that.
struct HookRow {
  // Set when the row is built; both the click handler and render() ask the hooks about this agent.
  HookAgent agent;
  QLabel* state;
  QLabel* name;
  QPushButton* button;
};

// The widgets belong to Qt's parent tree, and only the row holders are owned here. The struct
// lives on the heap at a fixed address, which lets handlers keep a reference to it after the
// constructor has returned.
struct PanelSettingsPage::Parts {
  explicit Parts(Services given) : services(std::move(given)) {}

  Services services;
  std::vector<Card*> cards;  // by SettingsSection

  QLabel* generalHeading;
  QLabel* languageLabel;
  QComboBox* language;
  QCheckBox* launchAtLogin;
  QCheckBox* stayReachable;
  QCheckBox* internetAccess;
  QLabel* internetNote;
  QLabel* relayNote;

  QLabel* updatesHeading;
  QLabel* packageManaged;
  QLabel* updateState;
  QPushButton* checkUpdates;
  QCheckBox* automaticChecks;
  QCheckBox* automaticDownloads;
  QLabel* lastCheck;
  QLabel* replacedInPlace;

  QLabel* notificationsHeading;
  QLabel* notificationsNote;
  HookRow claudeCode;
  HookRow codex;
  QLabel* hookMessage;
  QLabel* relayProblem;
  QLabel* privacyNote;

  QPushButton* allowInput;
  QPushButton* allowScreen;

  QLabel* pairedHeading;
  std::unique_ptr<ReusedRows<PhoneRow>> paired;

  QLabel* aboutHeading;
  QLabel* version;
  QLabel* runningCopy;
  QPushButton* website;
  QWidget* strays;
  QLabel* straysWarning;
  std::unique_ptr<ReusedRows<QLabel>> strayPaths;
  QPushButton* trash;

  CollapsibleGroup* advanced;
  QLabel* status;
  QLabel* storeNotices;
  QLabel* certificate;
  QLabel* tailnetAddress;
  CollapsibleGroup* legacy;
  QLabel* legacyNote;
  QLabel* pairCode;
  QLabel* fingerprint;
  QPushButton* newLegacyCode;
};

// Creates and connects everything but sets almost no text: apart from the language names and the
// agents' names, texts wait for render(), which knows the language.
PanelSettingsPage::PanelSettingsPage(Services services, QWidget* parent)
    : QWidget(parent), parts_(std::make_unique<Parts>(std::move(services))) {
  Parts& p = *parts_;
  PanelActions& actions = p.services.actions;
  AppUpdater& updater = p.services.updater;
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(12);
  // Makes a card for each value from 0 to advanced, so that a section's value is its index and its
  // place on the page. This needs the values to run without gaps and advanced to stay the last; a
  // section placed after it would get no card.
  for (int i = 0; i <= static_cast<int>(SettingsSection::advanced); ++i) {
    p.cards.push_back(new Card);
    page->addWidget(p.cards.back());
  }
  // Gives the layout inside a section's card, to which the blocks below add their controls from
  // top to bottom.
  const auto section = [&](SettingsSection which) { return p.cards[int(which)]->content(); };
  p.cards[int(SettingsSection::general)]->setObjectName("generalSection");
  p.cards[int(SettingsSection::updates)]->setObjectName("updatesSection");
  p.cards[int(SettingsSection::notifications)]->setObjectName("notificationsSection");
  p.cards[int(SettingsSection::permissions)]->setObjectName("permissionsSection");
  p.cards[int(SettingsSection::pairedDevices)]->setObjectName("pairedDevicesSection");
  p.cards[int(SettingsSection::about)]->setObjectName("aboutSection");
  p.cards[int(SettingsSection::advanced)]->setObjectName("advancedSection");

  // General.
  auto* general = section(SettingsSection::general);
  p.generalHeading = styledLabel(TextStyle::heading);
  general->addWidget(p.generalHeading);
  auto* languageRow = new QHBoxLayout;
  p.languageLabel = styledLabel(TextStyle::body);
  languageRow->addWidget(p.languageLabel);
  p.language = new QComboBox;
  p.language->setObjectName("languagePicker");
  // Sized from a few characters rather than from every language's own name: measuring those
  // names loaded a fallback font for each script (about 10 MB) when the panel was built.
  p.language->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  p.language->setMinimumContentsLength(12);
  // Items are added in the order of allAppLanguages(), so an item's index is also the index of its
  // language. The handler below and render() both count on that.
  for (AppLanguage language : allAppLanguages()) {
    p.language->addItem(toQString(nativeName(language)), toQString(code(language)));
  }
  // activated is emitted for the user's choice only, so setting the index in render() does not
  // write the selection back.
  QObject::connect(p.language, &QComboBox::activated, [&p](int index) {
    const auto choices = allAppLanguages();
    // The index comes from the widget and may be -1 for no item, so it is checked before it is
    // used on the list.
    if (index >= 0 && index < static_cast<int>(choices.size())) {
      p.services.languages.setSelection(choices[index]);
    }
  });
  languageRow->addWidget(p.language, 1);
  general->addLayout(languageRow);
  // Makes a switch that passes its new value to the given setter. The label is left to render().
  const auto switchBox = [&](const char* name, std::function<void(bool)> set) {
    auto* box = new QCheckBox;
    box->setObjectName(name);
    // Toggled, not clicked: a screen reader's toggle action changes the box without a click.
    QObject::connect(box, &QCheckBox::toggled, std::move(set));
    return box;
  };
  p.launchAtLogin =
      switchBox("launchAtLoginSwitch", [&actions](bool on) { actions.setLaunchAtLogin(on); });
  general->addWidget(p.launchAtLogin);
  p.stayReachable =
      switchBox("stayReachableSwitch", [&actions](bool on) { actions.setRemoteAccessEnabled(on); });
  general->addWidget(p.stayReachable);
  p.internetAccess =
      switchBox("internetAccessSwitch", [&actions](bool on) { actions.setP2PEnabled(on); });
  general->addWidget(p.internetAccess);
  p.internetNote = styledLabel(TextStyle::note);
  general->addWidget(p.internetNote);
  p.relayNote = styledLabel(TextStyle::note);
  p.relayNote->setObjectName("relayNote");
  general->addWidget(p.relayNote);

  // Updates.
  auto* updates = section(SettingsSection::updates);
  p.updatesHeading = styledLabel(TextStyle::heading);
  updates->addWidget(p.updatesHeading);
  p.packageManaged = styledLabel(TextStyle::note);
  p.packageManaged->setObjectName("packageManagerNote");
  updates->addWidget(p.packageManaged);
  p.updateState = styledLabel(TextStyle::callout);
  p.updateState->setObjectName("updateState");
  updates->addWidget(p.updateState);
  p.checkUpdates = new QPushButton;
  p.checkUpdates->setObjectName("checkUpdatesButton");
  p.checkUpdates->setIcon(panelSymbol("view-refresh"));
  QObject::connect(p.checkUpdates, &QPushButton::clicked,
                   [&updater] { updater.checkForUpdates(); });
  updates->addWidget(p.checkUpdates);
  p.automaticChecks =
      switchBox("automaticChecksSwitch", [&updater](bool on) { updater.setAutomaticChecks(on); });
  updates->addWidget(p.automaticChecks);
  p.automaticDownloads = switchBox("automaticDownloadsSwitch",
                                   [&updater](bool on) { updater.setAutomaticDownloads(on); });
  updates->addWidget(p.automaticDownloads);
  p.lastCheck = styledLabel(TextStyle::note);
  updates->addWidget(p.lastCheck);
  p.replacedInPlace = styledLabel(TextStyle::smallNote);
  updates->addWidget(p.replacedInPlace);

  // Notifications.
  auto* notifications = section(SettingsSection::notifications);
  p.notificationsHeading = styledLabel(TextStyle::heading);
  notifications->addWidget(p.notificationsHeading);
  p.notificationsNote = styledLabel(TextStyle::note);
  notifications->addWidget(p.notificationsNote);
  // Builds the row for one agent and returns its pointers, which render() needs for the dot, the
  // button's text and its visibility. The agent's name is set here once, since it does not change
  // with the language.
  const auto hookRow = [&](HookAgent agent, const char* name) {
    auto* row = new QHBoxLayout;
    // The values follow the order of HookRow's fields: agent, state, name, button.
    HookRow parts{agent, new QLabel, plainTextLabel(toQString(AgentHookRows::displayName(agent))),
                  new QPushButton};
    parts.button->setObjectName(name);
    row->addWidget(parts.state);
    row->addWidget(parts.name, 1);
    row->addSpacing(8);
    row->addWidget(parts.button);
    notifications->addLayout(row);
    QObject::connect(parts.button, &QPushButton::clicked, [&p, agent] {
      // The connection is asked for at the click, not remembered from the last render, so the
      // toggle starts from the present state.
      p.services.hooks.toggle(agent, p.services.hooks.connected(agent));
      // Hook state is not part of PanelPageInput, so a change to it has to be announced
      // separately. The callback may be unset.
      if (p.services.hooksChanged) p.services.hooksChanged();
    });
    return parts;
  };
  p.claudeCode = hookRow(HookAgent::claudeCode, "claudeHookButton");
  p.codex = hookRow(HookAgent::codex, "codexHookButton");
  p.hookMessage = styledLabel(TextStyle::note);
  p.hookMessage->setObjectName("hookMessage");
  notifications->addWidget(p.hookMessage);
  p.relayProblem = styledLabel(TextStyle::note);
  p.relayProblem->setObjectName("relayProblem");
  // A changed copy of the label's own palette: only the text colour becomes red, the rest stays as
  // the style gave it.
  QPalette problemPalette = p.relayProblem->palette();
  problemPalette.setColor(QPalette::WindowText, QColor(220, 50, 47));
  p.relayProblem->setPalette(problemPalette);
  notifications->addWidget(p.relayProblem);
  p.privacyNote = styledLabel(TextStyle::smallNote);
  notifications->addWidget(p.privacyNote);

  // Permissions.
  auto* permissions = section(SettingsSection::permissions);
  // This section has no heading; the two buttons say what they are for, and render() hides each
  // one once its permission is granted.
  p.allowInput = new QPushButton;
  p.allowInput->setObjectName("settingsAllowInputButton");
  QObject::connect(p.allowInput, &QPushButton::clicked,
                   [&actions] { actions.checkAccessibility(); });
  permissions->addWidget(p.allowInput);
  p.allowScreen = new QPushButton;
  p.allowScreen->setObjectName("settingsAllowScreenButton");
  QObject::connect(p.allowScreen, &QPushButton::clicked,
                   [&actions] { actions.requestScreenRecording(); });
  permissions->addWidget(p.allowScreen);

  // Paired devices.
  auto* paired = section(SettingsSection::pairedDevices);
  p.pairedHeading = styledLabel(TextStyle::heading);
  paired->addWidget(p.pairedHeading);
  // The rows get a layout of their own, so that devices paired later are added under the heading
  // in this card.
  auto* pairedRows = new QVBoxLayout;
  paired->addLayout(pairedRows);
  p.paired = std::make_unique<ReusedRows<PhoneRow>>(
      pairedRows, [] { return new PhoneRow("pairedDevice", "revokeButton"); });

  // About.
  auto* about = section(SettingsSection::about);
  p.aboutHeading = styledLabel(TextStyle::heading);
  about->addWidget(p.aboutHeading);
  p.version = styledLabel(TextStyle::callout);
  p.version->setObjectName("aboutVersion");
  about->addWidget(p.version);
  p.runningCopy = selectable(styledLabel(TextStyle::note));
  p.runningCopy->setObjectName("runningCopy");
  about->addWidget(p.runningCopy);
  p.website = new QPushButton;
  p.website->setObjectName("websiteLink");
  // A flat button with accent-coloured text and a hand cursor looks like a link, yet keeps a
  // button's click and keyboard handling.
  p.website->setFlat(true);
  p.website->setCursor(Qt::PointingHandCursor);
  QPalette linkPalette = p.website->palette();
  linkPalette.setColor(QPalette::ButtonText, brandAccent());
  p.website->setPalette(linkPalette);
  QObject::connect(p.website, &QPushButton::clicked, [&actions] { actions.openWebsite(); });
  about->addWidget(p.website, 0, Qt::AlignLeft);
  // Divider, warning, paths and button share this parent, so that render() can hide the whole
  // block when there are no other copies.
  p.strays = new QWidget;
  auto* strays = new QVBoxLayout(p.strays);
  strays->setContentsMargins(0, 0, 0, 0);
  strays->addWidget(horizontalDivider());
  p.straysWarning = styledLabel(TextStyle::calloutSemibold);
  p.straysWarning->setObjectName("straysWarning");
  p.straysWarning->setWordWrap(true);
  QPalette warning = p.straysWarning->palette();
  warning.setColor(QPalette::WindowText, QColor(230, 126, 0));
  p.straysWarning->setPalette(warning);
  strays->addWidget(p.straysWarning);
  auto* strayLines = new QVBoxLayout;
  strays->addLayout(strayLines);
  p.strayPaths = std::make_unique<ReusedRows<QLabel>>(strayLines, [] {
    auto* line = styledLabel(TextStyle::note);
    line->setObjectName("strayPath");
    return line;
  });
  p.trash = new QPushButton;
  p.trash->setObjectName("trashButton");
  // Hands the job to the owner's callback, which may be unset. The list on the page is left as it
  // is until the next render() brings a new one.
  QObject::connect(p.trash, &QPushButton::clicked, [&p] {
    if (p.services.trashStrays) p.services.trashStrays();
  });
  strays->addWidget(p.trash, 0, Qt::AlignLeft);
  about->addWidget(p.strays);

  // Advanced.
  p.advanced = new CollapsibleGroup(8, 6);
  p.advanced->setObjectName("advancedGroup");
  section(SettingsSection::advanced)->addWidget(p.advanced);
  p.status = styledLabel(TextStyle::note);
  p.status->setObjectName("advancedStatus");
  p.advanced->content()->addWidget(p.status);
  p.storeNotices = selectable(styledLabel(TextStyle::note));
  p.storeNotices->setObjectName("storeNotices");
  p.advanced->content()->addWidget(p.storeNotices);
  p.certificate = styledLabel(TextStyle::note);
  p.certificate->setObjectName("certificateDate");
  p.advanced->content()->addWidget(p.certificate);
  p.tailnetAddress = selectable(styledLabel(TextStyle::note));
  p.tailnetAddress->setObjectName("advancedTailnetAddress");
  p.advanced->content()->addWidget(p.tailnetAddress);
  p.legacy = new CollapsibleGroup(6, 4);
  p.legacy->setObjectName("legacyGroup");
  p.advanced->content()->addWidget(p.legacy);
  p.legacyNote = styledLabel(TextStyle::note);
  p.legacy->content()->addWidget(p.legacyNote);
  p.pairCode = plainTextLabel();
  p.pairCode->setObjectName("pairCode");
  QFont codeFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // The code is enlarged for reading across to another device, at 10 points to 16, while the long
  // fingerprint below is reduced to 8 and wrapped.
  codeFont.setPointSizeF(codeFont.pointSizeF() * 1.6);
  p.pairCode->setFont(codeFont);
  p.legacy->content()->addWidget(p.pairCode);
  p.fingerprint = selectable(plainTextLabel());
  p.fingerprint->setObjectName("fingerprint");
  p.fingerprint->setWordWrap(true);
  QFont fingerprintFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  fingerprintFont.setPointSizeF(fingerprintFont.pointSizeF() * 0.8);
  p.fingerprint->setFont(fingerprintFont);
  p.legacy->content()->addWidget(p.fingerprint);
  p.newLegacyCode = new QPushButton;
  p.newLegacyCode->setObjectName("newLegacyCodeButton");
  QObject::connect(p.newLegacyCode, &QPushButton::clicked,
                   [&actions] { actions.rotatePairCode(); });
  p.legacy->content()->addWidget(p.newLegacyCode, 0, Qt::AlignLeft);
}

PanelSettingsPage::~PanelSettingsPage() = default;

// Sets each control again from the input and the services, so it can be called after any change.
// Texts are set even on hidden controls, which spares a separate path for when they appear or the
// language changes.
void PanelSettingsPage::render(const PanelPageInput& input) {
  Parts& p = *parts_;
  const AppLanguage lang = input.language;
  const HostPublishedState& host = input.host;
  const auto sections = settingsSections(host);
  // The reverse of the constructor's loop: index i is turned back into its section and looked up
  // in the list for this host state. The order of that list does not matter, since the cards never
  // move.
  for (std::size_t i = 0; i < p.cards.size(); ++i) {
    p.cards[i]->setVisible(std::find(sections.begin(), sections.end(),
                                     static_cast<SettingsSection>(i)) != sections.end());
  }

  p.generalHeading->setText(panelText(ui_text::kGeneral, lang));
  p.languageLabel->setText(panelText(ui_text::kLanguage, lang));
  // Only the first item is worded in the interface language, so it alone is renamed; the others
  // carry each language's own name. This needs the system choice to stay first in
  // allAppLanguages().
  p.language->setItemText(0, panelText(status_text::kSystemLanguageChoice, lang));
  {
    const QSignalBlocker quiet(p.language);
    const auto choices = allAppLanguages();
    // The distance from the start is the item's index: a selection found third in the list gives
    // 2.
    const auto at = std::find(choices.begin(), choices.end(), p.services.languages.selection());
    p.language->setCurrentIndex(static_cast<int>(at - choices.begin()));
  }
  p.launchAtLogin->setText(panelText(ui_text::kLaunchAtLogin, lang));
  // The switch shows what the host reports, not what was last clicked. If a change did not take
  // effect, the next render puts the switch back.
  showChecked(p.launchAtLogin, host.launchAtLoginEnabled);
  p.stayReachable->setText(panelText(ui_text::kStayReachable, lang));
  showChecked(p.stayReachable, host.remoteAccessEnabled);
  p.internetAccess->setText(panelText(ui_text::kInternetAccess, lang));
  showChecked(p.internetAccess, host.p2pEnabled);
  // Without a P2P responder there is no route from the internet to switch on.
  const bool route = p.services.facts.internetRouteAvailable;
  // Without a route the switch is greyed but still shows the host's setting, and both notes are
  // hidden even if that setting is on.
  p.internetAccess->setEnabled(route);
  const bool internetNotes = host.p2pEnabled && route;
  p.internetNote->setVisible(internetNotes);
  p.internetNote->setText(panelText(ui_text::kInternetAccessNote, lang));
  p.relayNote->setVisible(internetNotes);
  p.relayNote->setText(
      toQString(uiFormat(ui_text::kRelayNote, lang, {p.services.facts.relayHost})));

  const UpdateSectionView& updates = input.updates;
  p.updatesHeading->setText(panelText(ui_text::kUpdates, lang));
  p.packageManaged->setVisible(updates.packageManaged);
  p.packageManaged->setText(panelText(ui_text::kPackageManagerUpdates, lang));
  // Either the package manager's note or these six controls are visible, never both: where a
  // package manager does the updating, checks from here have no place.
  for (QWidget* control :
       std::initializer_list<QWidget*>{p.updateState, p.checkUpdates, p.automaticChecks,
                                       p.automaticDownloads, p.lastCheck, p.replacedInPlace}) {
    control->setVisible(!updates.packageManaged);
  }
  // The state, button and last check lines arrive as finished sentences in the view, so they need
  // no text key or language here.
  p.updateState->setText(toQString(updates.stateLine));
  p.checkUpdates->setText(toQString(updates.buttonTitle));
  p.checkUpdates->setEnabled(updates.buttonEnabled);
  p.automaticChecks->setText(panelText(ui_text::kAutomaticChecks, lang));
  showChecked(p.automaticChecks, updates.automaticChecks);
  p.automaticDownloads->setText(panelText(ui_text::kAutomaticDownloads, lang));
  showChecked(p.automaticDownloads, updates.automaticDownloads);
  // The view decides whether this switch can be used; the page does not work it out from the
  // switch above.
  p.automaticDownloads->setEnabled(updates.downloadsSwitchEnabled);
  p.lastCheck->setText(toQString(updates.lastCheckLine));
  p.replacedInPlace->setText(panelText(ui_text::kReplacedInPlace, lang));

  p.notificationsHeading->setText(panelText(ui_text::kNotifications, lang));
  p.notificationsNote->setText(panelText(ui_text::kNotificationsNote, lang));
  for (HookRow* row : {&p.claudeCode, &p.codex}) {
    // Read from the hooks at each render, so a toggle shows up here as soon as the page is
    // rendered again.
    const bool on = p.services.hooks.connected(row->agent);
    // The dot is accent-coloured when connected and takes the label's secondary colour when not.
    // It is drawn again each time, because the state may have changed.
    row->state->setPixmap(
        dotIcon(on ? brandAccent() : secondaryColour(*row->state), 10).pixmap(10, 10));
    row->button->setText(panelText(on ? ui_text::kDisconnectHook : ui_text::kConnectHook, lang));
    // A connected agent can always be disconnected; a new one only while the relay listens.
    row->button->setVisible(on || p.services.hooks.offersConnect());
  }
  // Message and problem are both optional. The label is hidden and also emptied when there is
  // none, so no old text stays behind in it.
  const auto message = p.services.hooks.message(lang);
  p.hookMessage->setVisible(message.has_value());
  p.hookMessage->setText(message ? toQString(*message) : QString());
  const auto problem = p.services.hooks.relayProblem(lang);
  p.relayProblem->setVisible(problem.has_value());
  p.relayProblem->setText(problem ? toQString(*problem) : QString());
  p.privacyNote->setText(panelText(ui_text::kNotificationsPrivacy, lang));

  p.allowInput->setVisible(!host.accessibilityAllowed);
  p.allowInput->setText(panelText(ui_text::kAllowInput, lang));
  p.allowScreen->setVisible(!host.screenAllowed);
  p.allowScreen->setText(panelText(ui_text::kAllowScreenRecording, lang));

  p.pairedHeading->setText(panelText(ui_text::kPairedDevices, lang));
  // The length is set first, so that each index in the loop has a row.
  p.paired->resize(host.authorizedDevices.size());
  for (std::size_t i = 0; i < host.authorizedDevices.size(); ++i) {
    PhoneRow* row = (*p.paired)[i];
    row->name->setText(QString::fromStdString(host.authorizedDevices[i].name));
    row->button->setText(panelText(ui_text::kRevokeAccess, lang));
    // Replaced at each render, because a reused row may now stand for another device: if the first
    // of two is revoked, the second moves up into its row. The id is copied, so the click does not
    // depend on the input still existing.
    row->action = [&actions = p.services.actions, id = host.authorizedDevices[i].id] {
      actions.revokeDevice(id);
    };
  }

  p.aboutHeading->setText(panelText(ui_text::kAbout, lang));
  p.version->setText(toQString(versionLine(p.services.facts, lang)));
  p.runningCopy->setText(
      toQString(uiFormat(ui_text::kRunningCopy, lang, {p.services.facts.runningCopy.string()})));
  p.website->setText(panelText(ui_text::kWebsite, lang));
  // The block shows only when other copies were found; with an empty list the row count below
  // becomes zero as well.
  p.strays->setVisible(!input.strays.empty());
  p.straysWarning->setText(QString::fromUtf8("⚠ ") + panelText(ui_text::kOtherCopies, lang));
  p.strayPaths->resize(input.strays.size());
  for (std::size_t i = 0; i < input.strays.size(); ++i) {
    (*p.strayPaths)[i]->setText(pathText(input.strays[i], lang));
  }
  p.trash->setText(panelText(ui_text::kCopiesToTrash, lang));

  p.advanced->setTitle(panelText(ui_text::kAdvanced, lang));
  p.status->setText(toQString(localizedStatusText(host.status, lang)));
  // What the start replaced in the store, in the host's own words: file names and reasons.
  QStringList notices;
  // One label takes all the notices, one per line, so no row holder is needed. They are shown as
  // the host wrote them and do not follow the interface language.
  for (const auto& notice : host.storeNotices) notices << QString::fromStdString(notice);
  p.storeNotices->setVisible(!notices.isEmpty());
  p.storeNotices->setText(notices.join('\n'));
  p.certificate->setVisible(host.certificateExpiresAt.has_value());
  // The date is formatted only when there is one; the label was hidden above otherwise and may
  // keep its old text unseen.
  if (host.certificateExpiresAt) {
    // yMMMd is a date skeleton: it names the fields year, short month and day, and leaves their
    // order and punctuation to the language.
    p.certificate->setText(
        toQString(uiFormat(ui_text::kCertificate, lang,
                           {formatDateSkeleton(*host.certificateExpiresAt, "yMMMd", code(lang))})));
  }
  // An empty address hides the line here, where the main page shows a set-up title instead.
  p.tailnetAddress->setVisible(!host.tailnetAddress.empty());
  p.tailnetAddress->setText(QString::fromStdString(host.tailnetAddress));
  p.legacy->setTitle(panelText(ui_text::kLegacyPairing, lang));
  p.legacyNote->setText(panelText(ui_text::kLegacyCodeNote, lang));
  // Code and fingerprint are shown exactly as the host published them. After the button asks for a
  // new code, it appears here with the next render.
  p.pairCode->setText(QString::fromStdString(host.pairCode));
  p.fingerprint->setText(QString::fromStdString(host.certificateFingerprint));
  p.newLegacyCode->setText(panelText(ui_text::kNewLegacyCode, lang));
}

}  // namespace tovrane
