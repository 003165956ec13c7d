/*
 * Takes the place of the status item's menu: a test reads back the recorded calls and the weakly
 * held host, which may have expired.
 */
#pragma once

#include "support/neighbours/call_recorder.h"
#include "ui/status_item_context_menu.h"

namespace tovrane::test {

class FakeStatusItemContextMenu final : public StatusItemContextMenu, public CallRecorder {
 public:
  FakeStatusItemContextMenu();

  void install(std::weak_ptr<RemoteHost> host) override;

  // The host of the last install.
  std::weak_ptr<RemoteHost> host() const { return host_; }

 private:
  std::weak_ptr<RemoteHost> host_;
};

}  // namespace tovrane::test
