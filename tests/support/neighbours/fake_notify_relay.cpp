/*
 * Records start() and lets a test push notifications through the installed callback. deliver() is
 * not recorded itself, so calls() shows only the starts.
 */
#include "support/neighbours/fake_notify_relay.h"

namespace tovrane::test {

FakeNotifyRelay::FakeNotifyRelay() : CallRecorder("notifyRelay") {}

void FakeNotifyRelay::start() { record("start"); }

bool FakeNotifyRelay::deliver(const std::string& source, const std::string& title,
                              const std::string& body, bool important) {
  if (!deliver_) return false;
  deliver_(source, title, body, important);
  return true;
}

}  // namespace tovrane::test
