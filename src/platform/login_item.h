#pragma once

#include <system_error>

namespace tovrane {

enum class LoginItemStatus {
  notRegistered,
  enabled,
  // The desktop holds the item back until the user approves it in the system settings.
  requiresApproval,
  // The item exists but the user switched it off in the desktop's own settings: that is the
  // user's choice, which the app's start-up leaves as it is.
  switchedOffByUser,
};

// Starting the app when the user logs in.
class LoginItem {
 public:
  virtual ~LoginItem() = default;

  virtual LoginItemStatus status() const = 0;
  // Both return an error whose message() is shown to the user. Unregistering an item that is
  // not registered succeeds.
  virtual std::error_code registerItem() = 0;
  virtual std::error_code unregisterItem() = 0;
};

}  // namespace tovrane
