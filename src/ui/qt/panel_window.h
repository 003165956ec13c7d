#pragma once

#include <functional>
#include <memory>

class QWidget;

namespace tovrane {

class AppLanguageStore;
struct HostPublishedState;

// The panel as far as the host's state exists today: the status line, the connected phones, the
// legacy pair code, the certificate fingerprint and Quit. Main thread only.
class PanelWindow {
 public:
  PanelWindow(AppLanguageStore& languages, std::function<void()> quit);
  ~PanelWindow();
  PanelWindow(const PanelWindow&) = delete;
  PanelWindow& operator=(const PanelWindow&) = delete;

  void update(const HostPublishedState& state);
  void present();

  QWidget& widget();

 private:
  class Widget;
  std::unique_ptr<Widget> widget_;
};

}  // namespace tovrane
