#pragma once

#include <QApplication>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace tovrane::test {

// One QApplication for the whole program, on the offscreen platform so no window reaches a
// real display.
inline QApplication& qtTestApp() {
  static int argc = 1;
  static char name[] = "tovrane_ui_qt_unit_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return new QApplication(argc, argv);
  }();
  return *app;
}

// Saves the widget's look for people to review; nothing compares the pixels.
inline void saveScreenshot(QWidget& widget, const std::string& name) {
  const std::filesystem::path folder = TOVRANE_SCREENSHOT_DIR;
  std::filesystem::create_directories(folder);
  // Lets pending layout requests run, as the event loop would before the next paint.
  QCoreApplication::processEvents();
  widget.grab().save(QString::fromStdString((folder / (name + ".png")).string()));
}

}  // namespace tovrane::test
