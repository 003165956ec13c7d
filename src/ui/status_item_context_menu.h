#pragma once

#include <memory>

namespace tovrane {

class RemoteHost;

// The status item's right-click menu: open the panel or its settings, search for phones,
// launch at login, check for updates, about, quit. Main thread only.
class StatusItemContextMenu {
 public:
  virtual ~StatusItemContextMenu() = default;

  // Remembers the host for the launch-at-login item (weakly: the item does nothing once the
  // host is gone) and hooks the status item's right click, only the first time.
  virtual void install(std::weak_ptr<RemoteHost> host) = 0;
};

}  // namespace tovrane
