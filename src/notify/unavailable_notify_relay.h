#pragma once

#include "notify/notify_relay.h"

namespace tovrane {

// The notification relay of a build without it: no socket is opened, so no notification arrives.
class UnavailableNotifyRelay final : public NotifyRelay {
 public:
  void start() override {}
};

}  // namespace tovrane
