/*
 * Answers window queries from tables the test fills, and logs activations and placements. Lookups
 * for unknown windows or processes give nullopt.
 */
#include "platform/fake/fake_window_server.h"

#include <algorithm>

namespace tovrane {

std::optional<std::vector<std::uint8_t>> FakeWindowServer::iconPNG(std::uint32_t window,
                                                                   int /*side*/) {
  // Counted before the lookup, so requests for a window without an icon count too.
  ++iconReads_[window];
  const auto found = icons_.find(window);
  if (found == icons_.end()) return std::nullopt;
  return found->second;
}

std::optional<std::int32_t> FakeWindowServer::windowProcess(std::uint32_t window) {
  for (const WindowFacts& facts : windows_) {
    if (facts.id == window) return facts.pid;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> FakeWindowServer::processStartTime(std::int32_t pid) {
  const auto found = startTimes_.find(pid);
  if (found == startTimes_.end()) return std::nullopt;
  return found->second;
}

bool FakeWindowServer::activate(std::uint32_t window) {
  // Logged before the checks: an activation that is refused or names an unlisted window still
  // appears in activations(), but leaves the active window as it was.
  activations_.push_back(window);
  const bool listed = std::any_of(windows_.begin(), windows_.end(),
                                  [&](const WindowFacts& w) { return w.id == window; });
  if (!listed || refusesActivation_) return false;
  active_ = window;
  return true;
}

bool FakeWindowServer::place(std::uint32_t window, const DisplayBounds& frame, bool resize) {
  // Only logged. Neither the window list nor the active geometry changes, and an unlisted window
  // succeeds as well.
  placements_.push_back({window, frame, resize});
  return true;
}

int FakeWindowServer::iconReads(std::uint32_t window) const {
  const auto found = iconReads_.find(window);
  return found == iconReads_.end() ? 0 : found->second;
}

}  // namespace tovrane
