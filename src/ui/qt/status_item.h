#pragma once

#include <QRect>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class QMenu;

namespace tovrane {

// The tray icon. A left click runs the action with the icon's geometry when the tray tells it
// (an XEmbed tray does, a StatusNotifierItem host does not); a right click opens the context
// menu. Main thread only.
class StatusItem {
 public:
  // Whether the desktop has a tray (a StatusNotifierItem host or an XEmbed tray) to show it in.
  static bool isAvailable();

  // iconFile is an SVG; when it is missing or does not load, a stock icon stands in.
  using LeftClick = std::function<void(std::optional<QRect> iconGeometry)>;
  StatusItem(const std::filesystem::path& iconFile, LeftClick leftClick);
  ~StatusItem();
  StatusItem(const StatusItem&) = delete;
  StatusItem& operator=(const StatusItem&) = delete;

  // The menu stays the caller's and must outlive the item.
  void setContextMenu(QMenu* menu);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovrane
