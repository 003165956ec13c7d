#pragma once

#include <QRect>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace tovrane {

class AgentHookRows;
class AppLanguageStore;
class AppUpdater;
class PanelActions;
class PanelModel;
struct HostPublishedState;
struct NearbyDiscoveryState;
struct PanelFacts;

// The panel: header with the status line, the main or settings page in a scroll area, and the
// footer. With a tray it is a frameless tool window that opens at the tray icon (or the pointer)
// and hides when it loses activation; without one it is the app's normal window. Published
// changes update the shown widgets in place. With a tray the widgets (and the fonts they measure)
// are built when the panel first opens; until then it keeps the last published state. Main
// thread only.
class MenuPanel {
 public:
  enum class Mode { popup, window };
  using Paths = std::vector<std::filesystem::path>;

  struct Services {
    AppLanguageStore& languages;
    PanelModel& model;
    AppUpdater& updater;
    PanelActions& actions;
    AgentHookRows& hooks;
    const PanelFacts& facts;
    // The other copies of the app on disk, and moving copies to the Trash.
    std::function<Paths()> findStrays;
    std::function<void(const Paths&)> moveToTrash;
  };

  MenuPanel(Services services, Mode mode);
  ~MenuPanel();
  MenuPanel(const MenuPanel&) = delete;
  MenuPanel& operator=(const MenuPanel&) = delete;

  void showHost(const HostPublishedState& state);
  void showNearby(const NearbyDiscoveryState& state);

  // Shows the panel at the tray icon when its geometry is known, else at the pointer (popup
  // mode), or as a window.
  void present(std::optional<QRect> iconGeometry = std::nullopt);
  // A left click on the tray icon: shows the panel, or hides it when it is shown.
  void toggle(std::optional<QRect> iconGeometry);

  // The panel's window, built now if it was not yet.
  QWidget& widget();

 private:
  class Widget;
  struct Unbuilt;
  Widget& built();

  std::unique_ptr<Unbuilt> unbuilt_;
  std::unique_ptr<Widget> widget_;
};

}  // namespace tovrane
