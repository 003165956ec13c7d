#pragma once

#include <functional>
#include <vector>

#include "platform/display_source.h"

namespace tovrane {

// Displays set by the test; the test also decides when a configuration change is reported.
class FakeDisplaySource final : public DisplaySource {
 public:
  std::vector<DisplayInfo> activeDisplays() override;
  void setChangeHandler(std::function<void()> handler) override;

  void setDisplays(std::vector<DisplayInfo> displays);
  // Calls the change handler, as the desktop would after a change; nothing without a handler.
  void reportChange();

  bool hasChangeHandler() const { return static_cast<bool>(handler_); }
  int readCount() const { return readCount_; }

 private:
  std::vector<DisplayInfo> displays_;
  std::function<void()> handler_;
  int readCount_ = 0;
};

}  // namespace tovrane
