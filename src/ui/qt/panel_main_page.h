#pragma once

#include <QWidget>
#include <memory>

namespace tovrane {

class AppUpdater;
class PanelActions;
struct PanelPageInput;

// The panel's main page: the update card, the connection card with the nearby search, the
// permissions card and the remote card. Built once; each render changes texts and visibility.
class PanelMainPage final : public QWidget {
 public:
  PanelMainPage(PanelActions& actions, AppUpdater& updater, QWidget* parent = nullptr);
  ~PanelMainPage() override;

  void render(const PanelPageInput& input);

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace tovrane
