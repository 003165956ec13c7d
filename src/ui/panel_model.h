#pragma once

#include <functional>

namespace tovrane {

// What the menu panel shows, shared by the panel and the status-item menu. Main thread only.
class PanelModel {
 public:
  virtual ~PanelModel() = default;

  // The panel shows the settings page instead of the main page.
  virtual bool showSettings() const = 0;
  virtual void setShowSettings(bool show) = 0;
  // Someone asks the panel to show the main page and search for nearby phones; the panel
  // clears it when it acts on it.
  virtual bool searchRequested() const = 0;
  virtual void setSearchRequested(bool requested) = 0;

  // Called after either value changed.
  void setOnChange(std::function<void()> callback) { onChange_ = std::move(callback); }

 protected:
  std::function<void()> onChange_;
};

}  // namespace tovrane
