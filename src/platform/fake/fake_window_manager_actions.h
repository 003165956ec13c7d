#pragma once

#include <string>
#include <vector>

#include "platform/window_manager_actions.h"

namespace tovrane {

// Window-manager requests for tests: records each as a short line ("showDesktop",
// "desktop -1", "close", "minimize").
class FakeWindowManagerActions final : public WindowManagerActions {
 public:
  void toggleShowingDesktop() override { requests_.push_back("showDesktop"); }
  void switchDesktop(int step) override {
    requests_.push_back("desktop " + std::string(step > 0 ? "+" : "") + std::to_string(step));
  }
  void closeActiveWindow() override { requests_.push_back("close"); }
  void minimizeActiveWindow() override { requests_.push_back("minimize"); }

  const std::vector<std::string>& requests() const { return requests_; }

 private:
  std::vector<std::string> requests_;
};

}  // namespace tovrane
