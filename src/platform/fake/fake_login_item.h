#pragma once

#include <string>
#include <vector>

#include "platform/login_item.h"

namespace tovrane {

// A login item for tests: a status that registering and unregistering change, failures on
// request, and the calls in order ("register", "unregister").
class FakeLoginItem final : public LoginItem {
 public:
  LoginItemStatus status() const override { return status_; }
  std::error_code registerItem() override;
  std::error_code unregisterItem() override;

  void setStatus(LoginItemStatus status) { status_ = status; }
  // The status a successful register leaves (enabled unless set, e.g. requiresApproval).
  void setStatusAfterRegister(LoginItemStatus status) { statusAfterRegister_ = status; }
  void failRegister(std::error_code error) { registerError_ = error; }
  void failUnregister(std::error_code error) { unregisterError_ = error; }
  const std::vector<std::string>& calls() const { return calls_; }

 private:
  LoginItemStatus status_ = LoginItemStatus::notRegistered;
  LoginItemStatus statusAfterRegister_ = LoginItemStatus::enabled;
  std::error_code registerError_;
  std::error_code unregisterError_;
  std::vector<std::string> calls_;
};

}  // namespace tovrane
