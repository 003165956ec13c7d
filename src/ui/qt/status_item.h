#pragma once

#include <filesystem>
#include <functional>
#include <memory>

namespace tovrane {

// The tray icon. A left click runs the action (the app opens the panel). Main thread only.
class StatusItem {
 public:
  // Whether the desktop has a tray (a StatusNotifierItem host or an XEmbed tray) to show it in.
  static bool isAvailable();

  // iconFile is an SVG; when it is missing or does not load, a stock icon stands in.
  StatusItem(const std::filesystem::path& iconFile, std::function<void()> leftClick);
  ~StatusItem();
  StatusItem(const StatusItem&) = delete;
  StatusItem& operator=(const StatusItem&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovrane
