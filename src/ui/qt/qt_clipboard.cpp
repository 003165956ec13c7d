#include "ui/qt/qt_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <cstring>

namespace tovrane {

namespace {

constexpr char kPngType[] = "image/png";

// The picture as packed RGBA rows; none for a null picture.
std::optional<ClipboardImage> packed(const QImage& offered) {
  if (offered.isNull()) return std::nullopt;
  const QImage rgba = offered.convertToFormat(QImage::Format_RGBA8888);
  ClipboardImage image{rgba.width(), rgba.height(), {}, offered.hasAlphaChannel()};
  const auto rowBytes = static_cast<std::size_t>(rgba.width()) * 4;
  image.rgba.resize(rowBytes * static_cast<std::size_t>(rgba.height()));
  for (int y = 0; y < rgba.height(); ++y) {
    std::memcpy(image.rgba.data() + rowBytes * static_cast<std::size_t>(y), rgba.constScanLine(y),
                rowBytes);
  }
  return image;
}

}  // namespace

void QtClipboard::readText(TextRead done) {
  done(QGuiApplication::clipboard()->text(QClipboard::Clipboard).toStdString());
}

void QtClipboard::readImage(ImageRead done) {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
  if (data == nullptr) return done(std::nullopt);
  if (data->hasImage()) return done(packed(qvariant_cast<QImage>(data->imageData())));
  // What we set ourselves is our own QMimeData, which holds the PNG file undecoded.
  if (data->hasFormat(kPngType)) return done(packed(QImage::fromData(data->data(kPngType), "PNG")));
  done(std::nullopt);
}

void QtClipboard::setText(const std::string& text) {
  QGuiApplication::clipboard()->setText(QString::fromStdString(text), QClipboard::Clipboard);
}

bool QtClipboard::setPng(std::vector<std::uint8_t> png) {
  auto* data = new QMimeData;  // the clipboard takes it
  data->setData(kPngType, QByteArray(reinterpret_cast<const char*>(png.data()),
                                     static_cast<qsizetype>(png.size())));
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->setMimeData(data, QClipboard::Clipboard);
  // Qt only warns when the X server refused us the selection.
  return clipboard->ownsClipboard();
}

}  // namespace tovrane
