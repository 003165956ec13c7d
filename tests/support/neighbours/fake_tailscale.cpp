/*
 * Answers status reads with whatever the test set last; the mutex lets setStatus run on a
 * different thread from readStatus.
 */
#include "support/neighbours/fake_tailscale.h"

namespace tovrane::test {

FakeTailscale::FakeTailscale() : CallRecorder("tailscale") {}

std::optional<std::string> FakeTailscale::readStatus() {
  record("readStatus");
  std::lock_guard lock(mutex_);
  return status_;
}

void FakeTailscale::openApp() { record("openApp"); }

void FakeTailscale::setStatus(std::optional<std::string> tailnetHost) {
  std::lock_guard lock(mutex_);
  status_ = std::move(tailnetHost);
}

}  // namespace tovrane::test
