// The floor of the start-up bench: a QApplication created and quit at once, with nothing of the
// program's own. Its CPU is what any Qt program pays before it does anything.
#include <QApplication>
#include <QTimer>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QTimer::singleShot(0, &app, &QCoreApplication::quit);
  return QApplication::exec();
}
