#pragma once

#include <memory>

#include "platform/service_advertiser.h"

namespace tovrane {

class TaskQueue;

// Advertises through the Avahi daemon over D-Bus. Avahi's own thread runs the client; the
// registered-name callback is posted to `queue`. Without a reachable daemon (not installed, not
// running, no system bus) it logs one line and does nothing.
class AvahiServiceAdvertiser final : public ServiceAdvertiser {
 public:
  explicit AvahiServiceAdvertiser(TaskQueue& queue);
  ~AvahiServiceAdvertiser() override;
  AvahiServiceAdvertiser(const AvahiServiceAdvertiser&) = delete;
  AvahiServiceAdvertiser& operator=(const AvahiServiceAdvertiser&) = delete;

  void advertise(AdvertisedService service, RegisteredHandler onRegistered) override;
  void withdraw() override;

  // False when the daemon could not be reached at construction: the advertiser does nothing.
  bool available() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovrane
