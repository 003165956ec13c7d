#pragma once

#include <memory>

class QWidget;

namespace tovrane {

class AppLanguageStore;
struct PanelFacts;

// A small window with the app's icon, its name and the version line.
class AboutWindow {
 public:
  // Room for the title "Tovrane" beside a title bar's buttons, and for the version line.
  static constexpr int kMinimumWidth = 300;

  AboutWindow(AppLanguageStore& languages, const PanelFacts& facts);
  ~AboutWindow();
  AboutWindow(const AboutWindow&) = delete;
  AboutWindow& operator=(const AboutWindow&) = delete;

  // Shows, raises and activates it (a window manager may still refuse the focus).
  void present();
  QWidget& widget();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovrane
