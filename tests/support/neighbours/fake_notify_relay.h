#pragma once

#include "notify/notify_relay.h"
#include "support/neighbours/call_recorder.h"

namespace tovrane::test {

class FakeNotifyRelay final : public NotifyRelay, public CallRecorder {
 public:
  FakeNotifyRelay();

  void start() override;

  // Hands an accepted notification to the delivery callback, as the relay does on the main
  // queue. Returns false when no callback is set: the notification is dropped.
  bool deliver(const std::string& source, const std::string& title, const std::string& body,
               bool important);
};

}  // namespace tovrane::test
