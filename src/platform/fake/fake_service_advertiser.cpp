/*
 * Keeps one advertisement at a time and posts its confirmation to the queue, where it runs only if
 * no later advertise() or withdraw() has replaced the generation.
 */
#include "platform/fake/fake_service_advertiser.h"

#include "base/task_queue.h"

namespace tovrane {

FakeServiceAdvertiser::FakeServiceAdvertiser(TaskQueue& queue) : queue_(queue) {}

void FakeServiceAdvertiser::advertise(AdvertisedService service, RegisteredHandler onRegistered) {
  ++advertiseCount_;
  // Replacing the pointer drops its only strong reference, so weak pointers held by confirmations
  // already queued expire.
  generation_ = std::make_shared<int>(*generation_ + 1);
  // Copied because service is moved from next.
  const std::string name = service.name;
  advertised_ = std::move(service);
  onRegistered_ = std::move(onRegistered);
  if (confirmsAutomatically_) confirm(name);
}

void FakeServiceAdvertiser::withdraw() {
  ++withdrawCount_;
  generation_ = std::make_shared<int>(*generation_ + 1);
  advertised_.reset();
  onRegistered_ = nullptr;
}

void FakeServiceAdvertiser::confirm(const std::string& name) {
  if (!onRegistered_) return;
  std::weak_ptr<int> generation = generation_;
  queue_.post([handler = onRegistered_, name, generation] {
    if (!generation.expired()) handler(name);
  });
}

}  // namespace tovrane
