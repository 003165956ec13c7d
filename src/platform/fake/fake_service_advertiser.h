#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/service_advertiser.h"

namespace tovrane {

class TaskQueue;

// Records what is advertised. Unless told otherwise it confirms each advertisement under the name
// asked for, posting the callback to the queue as the real one does; a test can instead confirm
// a renamed service with confirm().
class FakeServiceAdvertiser final : public ServiceAdvertiser {
 public:
  explicit FakeServiceAdvertiser(TaskQueue& queue);

  void advertise(AdvertisedService service, RegisteredHandler onRegistered) override;
  void withdraw() override;

  // The current advertisement, nullopt when none.
  const std::optional<AdvertisedService>& advertised() const { return advertised_; }
  int advertiseCount() const { return advertiseCount_; }
  int withdrawCount() const { return withdrawCount_; }

  // False: advertise() records only and confirm() reports the name.
  void setConfirmsAutomatically(bool confirms) { confirmsAutomatically_ = confirms; }
  // Reports that the current advertisement was registered as `name` (as after a rename).
  void confirm(const std::string& name);

 private:
  TaskQueue& queue_;
  std::optional<AdvertisedService> advertised_;
  RegisteredHandler onRegistered_;
  int advertiseCount_ = 0;
  int withdrawCount_ = 0;
  bool confirmsAutomatically_ = true;
  // Changes with every advertise/withdraw, so confirmations of an older advertisement are dropped.
  std::shared_ptr<int> generation_ = std::make_shared<int>(0);
};

}  // namespace tovrane
