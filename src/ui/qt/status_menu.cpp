#include "ui/qt/status_menu.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <optional>
#include <tuple>

#include "host/remote_host.h"
#include "l10n/app_language_store.h"
#include "ui/app_updater.h"
#include "ui/panel_model.h"
#include "ui/qt/deferred_symbol.h"
#include "ui/qt/panel_style.h"
#include "ui/qt/plain_text_label.h"
#include "ui/ui_texts.h"

namespace tovrane {

// A menu whose items' shortcuts work while it is open: Qt leaves an action's shortcut to the
// window the action belongs to, and a tray icon's menu belongs to none, so Ctrl+Q shown beside
// "Quit" did nothing.
class StatusMenuShortcuts final : public QMenu {
 protected:
  void keyPressEvent(QKeyEvent* event) override {
    const QKeySequence pressed(event->keyCombination());
    for (QAction* action : actions()) {
      if (action->isEnabled() && action->shortcuts().contains(pressed)) {
        hide();
        action->trigger();
        return;
      }
    }
    QMenu::keyPressEvent(event);
  }
};

struct StatusMenu::Impl {
  Impl(AppLanguageStore& givenLanguages, PanelModel& givenModel, AppUpdater& givenUpdater,
       Actions givenActions)
      : languages(givenLanguages),
        model(givenModel),
        updater(givenUpdater),
        actions(std::move(givenActions)) {}

  AppLanguageStore& languages;
  PanelModel& model;
  AppUpdater& updater;
  Actions actions;
  std::weak_ptr<RemoteHost> host;
  std::optional<bool> shownLaunchAtLogin;
  std::optional<std::tuple<AppLanguage, bool, bool>> built;
  std::uint64_t languageObserver = 0;
  StatusMenuShortcuts menu;

  bool launchAtLogin() const {
    const auto held = host.lock();
    return held && held->published().launchAtLoginEnabled;
  }

  void present(bool settings) {
    model.setShowSettings(settings);
    if (actions.presentPanel) actions.presentPanel();
  }

  QAction* add(std::string_view key, std::string_view symbol, std::function<void()> run) {
    QAction* action = menu.addAction(toQString(uiText(key, languages.resolved())));
    // Looked up when the menu is first drawn or exported, not while the app starts: the first
    // lookup reads the icon theme's index.
    if (!symbol.empty()) action->setIcon(deferredPanelSymbol(symbol));
    QObject::connect(action, &QAction::triggered, std::move(run));
    return action;
  }

  // Builds the items again when what they show changed. A tray host's click on an item arrives
  // queued, so items are never replaced without a reason: the click would be lost.
  void build() {
    const auto shown =
        std::make_tuple(languages.resolved(), launchAtLogin(), updater.hasController());
    if (built && *built == shown) return;
    built = shown;
    menu.clear();
    shownLaunchAtLogin = launchAtLogin();
    add(ui_text::kOpenTovrane, "", [this] { present(false); });
    add(ui_text::kFindDevice, "edit-find", [this] {
      model.setShowSettings(false);
      model.setSearchRequested(true);
      if (actions.presentPanel) actions.presentPanel();
    });
    menu.addSeparator();
    add(ui_text::kSettingsMenu, "preferences-system", [this] {
      present(true);
    })->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    QAction* launch = add(ui_text::kLaunchAtLogin, "", [this] {
      if (const auto held = host.lock()) {
        held->setLaunchAtLogin(!held->published().launchAtLoginEnabled);
      }
    });
    launch->setCheckable(true);
    launch->setChecked(*shownLaunchAtLogin);
    menu.addSeparator();
    QAction* check =
        add(ui_text::kCheckForUpdates, "view-refresh", [this] { updater.checkForUpdates(); });
    // The package manager updates the app: there is nothing to check.
    check->setEnabled(updater.hasController());
    add(ui_text::kAboutTovrane, "help-about", [this] {
      if (actions.about) actions.about();
    });
    // Ctrl+Q as a desktop's own key scheme gives it, whatever scheme the platform plugin has.
    add(ui_text::kQuit, "application-exit", [this] {
      if (actions.quit) actions.quit();
    })->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  }
};

StatusMenu::StatusMenu(AppLanguageStore& languages, PanelModel& model, AppUpdater& updater,
                       Actions actions)
    : impl_(std::make_unique<Impl>(languages, model, updater, std::move(actions))) {
  impl_->menu.setObjectName("statusMenu");
  QObject::connect(&impl_->menu, &QMenu::aboutToShow, [this] { rebuild(); });
  impl_->languageObserver = languages.addObserver([this](AppLanguage) { rebuild(); });
  rebuild();
}

StatusMenu::~StatusMenu() { impl_->languages.removeObserver(impl_->languageObserver); }

void StatusMenu::install(std::weak_ptr<RemoteHost> host) {
  impl_->host = std::move(host);
  rebuild();
}

void StatusMenu::rebuild() { impl_->build(); }

void StatusMenu::followLaunchAtLogin(bool on) {
  if (impl_->shownLaunchAtLogin != on) rebuild();
}

QMenu& StatusMenu::menu() { return impl_->menu; }

}  // namespace tovrane
