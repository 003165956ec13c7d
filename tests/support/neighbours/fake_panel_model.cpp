/*
 * Records every setter call, even one that repeats the current value, then leaves it to assign()
 * to decide whether the change callback runs.
 */
#include "support/neighbours/fake_panel_model.h"

namespace tovrane::test {

FakePanelModel::FakePanelModel() : CallRecorder("panelModel") {}

void FakePanelModel::setShowSettings(bool show) {
  record("setShowSettings", show);
  assign(showSettings_, show);
}

void FakePanelModel::setSearchRequested(bool requested) {
  record("setSearchRequested", requested);
  assign(searchRequested_, requested);
}

void FakePanelModel::assign(bool& field, bool value) {
  if (field == value) return;
  // Stored before the callback, so a callback that reads the model sees the new value.
  field = value;
  if (onChange_) onChange_();
}

}  // namespace tovrane::test
