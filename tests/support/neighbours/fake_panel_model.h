#pragma once

#include "support/neighbours/call_recorder.h"
#include "ui/panel_model.h"

namespace tovrane::test {

// Holds the two values and calls the change callback only when a value really changed.
class FakePanelModel final : public PanelModel, public CallRecorder {
 public:
  FakePanelModel();

  bool showSettings() const override { return showSettings_; }
  void setShowSettings(bool show) override;
  bool searchRequested() const override { return searchRequested_; }
  void setSearchRequested(bool requested) override;

 private:
  void assign(bool& field, bool value);

  bool showSettings_ = false;
  bool searchRequested_ = false;
};

}  // namespace tovrane::test
