#include "platform/fake/fake_display_source.h"

#include <utility>

namespace tovrane {

std::vector<DisplayInfo> FakeDisplaySource::activeDisplays() {
  ++readCount_;
  return displays_;
}

void FakeDisplaySource::setChangeHandler(std::function<void()> handler) {
  handler_ = std::move(handler);
}

void FakeDisplaySource::setDisplays(std::vector<DisplayInfo> displays) {
  displays_ = std::move(displays);
}

void FakeDisplaySource::reportChange() {
  // A copy, so that a handler replacing itself does not destroy the running function.
  if (auto handler = handler_) handler();
}

}  // namespace tovrane
