#pragma once

#include <functional>
#include <memory>

#include "ui/status_item_context_menu.h"

class QMenu;

namespace tovrane {

class AppLanguageStore;
class AppUpdater;
class PanelModel;

// The status item's menu: open the panel, find a device, settings (Ctrl+,), launch at login
// (checked while on), check for updates (disabled without an update controller), about and quit
// (Ctrl+Q). Tray hosts may read the exported menu without asking, so it is built again whenever
// the language or launch at login changes, and before it shows. Main thread only.
class StatusMenu final : public StatusItemContextMenu {
 public:
  struct Actions {
    std::function<void()> presentPanel;
    std::function<void()> about;
    std::function<void()> quit;
  };

  StatusMenu(AppLanguageStore& languages, PanelModel& model, AppUpdater& updater, Actions actions);
  ~StatusMenu() override;

  void install(std::weak_ptr<RemoteHost> host) override;
  // Builds the items again when the language or the host's launch-at-login state changed.
  void rebuild();
  // The host's launch-at-login state as the menu last showed it; a change rebuilds the menu.
  void followLaunchAtLogin(bool on);

  QMenu& menu();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovrane
