/*
 * Records each install and then keeps the host weakly, so the fake does not extend its life.
 */
#include "support/neighbours/fake_status_item_context_menu.h"

namespace tovrane::test {

FakeStatusItemContextMenu::FakeStatusItemContextMenu() : CallRecorder("statusItemMenu") {}

void FakeStatusItemContextMenu::install(std::weak_ptr<RemoteHost> host) {
  record("install");
  host_ = std::move(host);
}

}  // namespace tovrane::test
