#pragma once

#include <functional>
#include <vector>

#include "platform/display_source.h"

namespace tovrane {

// The displays of a session without an X display: there are none, and none ever change.
class NoDisplaySource final : public DisplaySource {
 public:
  std::vector<DisplayInfo> activeDisplays() override { return {}; }
  void setChangeHandler(std::function<void()>) override {}
};

}  // namespace tovrane
