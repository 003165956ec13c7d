/*
 * Logs each attempt, even a failing one, and changes the status only when no error is set for that
 * call; a set error stays for later calls.
 */
#include "platform/fake/fake_login_item.h"

namespace tovrane {

std::error_code FakeLoginItem::registerItem() {
  calls_.push_back("register");
  if (!registerError_) status_ = statusAfterRegister_;
  return registerError_;
}

std::error_code FakeLoginItem::unregisterItem() {
  calls_.push_back("unregister");
  if (!unregisterError_) status_ = LoginItemStatus::notRegistered;
  return unregisterError_;
}

}  // namespace tovrane
