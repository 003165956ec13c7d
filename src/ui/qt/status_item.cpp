/*
 * Shows a tray icon and turns its activation signal into the caller's left-click action, with the
 * tray object kept behind Impl.
 */
#include "ui/qt/status_item.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>

#include "ui/qt/status_item_icon.h"

namespace tovrane {
QIcon statusItemIcon(const std::filesystem::path& iconFile) {
  QIcon icon(QString::fromStdString(iconFile.string()));
  // QIcon accepts a path without reporting a failed load, so rendering a pixmap is the test: a
  // null one means the file gave no image.
  if (!icon.pixmap(18, 18).isNull()) return icon;
  return QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
}

struct StatusItem::Impl {
  QSystemTrayIcon tray;
};

bool StatusItem::isAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

StatusItem::StatusItem(const std::filesystem::path& iconFile, LeftClick leftClick)
    : impl_(std::make_unique<Impl>()) {
  impl_->tray.setIcon(statusItemIcon(iconFile));
  impl_->tray.setToolTip("Tovrane");
  QObject::connect(
      &impl_->tray, &QSystemTrayIcon::activated,
      [this, leftClick = std::move(leftClick)](QSystemTrayIcon::ActivationReason reason) {
        if (reason != QSystemTrayIcon::Trigger) return;
        // An empty rectangle means the position is unknown; the action then gets nullopt rather
        // than a false location.
        const QRect geometry = impl_->tray.geometry();
        leftClick(geometry.isEmpty() ? std::nullopt : std::optional(geometry));
      });
  impl_->tray.show();
}

void StatusItem::setContextMenu(QMenu* menu) { impl_->tray.setContextMenu(menu); }

StatusItem::~StatusItem() = default;

}  // namespace tovrane
