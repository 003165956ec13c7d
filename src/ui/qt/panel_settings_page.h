#pragma once

#include <QWidget>
#include <functional>
#include <memory>

namespace tovrane {

class AgentHookRows;
class AppLanguageStore;
class AppUpdater;
class PanelActions;
struct PanelFacts;
struct PanelPageInput;

// The panel's settings page: general, updates, notifications, permissions, paired devices, about
// and the collapsed advanced group, each in a card. Built once; each render changes texts and
// visibility.
class PanelSettingsPage final : public QWidget {
 public:
  struct Services {
    AppLanguageStore& languages;
    PanelActions& actions;
    AppUpdater& updater;
    AgentHookRows& hooks;
    const PanelFacts& facts;
    std::function<void()> trashStrays;   // asks, then moves the other copies to the Trash
    std::function<void()> hooksChanged;  // an agent row's action ran
  };

  explicit PanelSettingsPage(Services services, QWidget* parent = nullptr);
  ~PanelSettingsPage() override;

  void render(const PanelPageInput& input);

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace tovrane
