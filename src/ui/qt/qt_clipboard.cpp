#include "ui/qt/qt_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace tovrane {

void QtClipboard::setText(const std::string& text) {
  QGuiApplication::clipboard()->setText(QString::fromStdString(text), QClipboard::Clipboard);
}

bool QtClipboard::setPng(std::vector<std::uint8_t> png) {
  auto* data = new QMimeData;  // the clipboard takes it
  data->setData("image/png", QByteArray(reinterpret_cast<const char*>(png.data()),
                                        static_cast<qsizetype>(png.size())));
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->setMimeData(data, QClipboard::Clipboard);
  // Qt only warns when the X server refused us the selection.
  return clipboard->ownsClipboard();
}

}  // namespace tovrane
