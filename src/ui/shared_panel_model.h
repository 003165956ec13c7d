#pragma once

#include "ui/panel_model.h"

namespace tovrane {

// The one panel model of the process: the panel and the status menu share it. Reports only real
// changes.
class SharedPanelModel final : public PanelModel {
 public:
  bool showSettings() const override { return showSettings_; }
  void setShowSettings(bool show) override { assign(showSettings_, show); }
  bool searchRequested() const override { return searchRequested_; }
  void setSearchRequested(bool requested) override { assign(searchRequested_, requested); }

 private:
  void assign(bool& field, bool value) {
    if (field == value) return;
    field = value;
    if (onChange_) onChange_();
  }

  bool showSettings_ = false;
  bool searchRequested_ = false;
};

}  // namespace tovrane
