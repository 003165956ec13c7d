/*
 * Stands in for a desktop's window system with plain stored state. Setters fill the state, the
 * overridden queries return copies of it, and requests are appended to logs that the test reads
 * back. The pieces are independent of each other: setting one does not update or check the others,
 * so a test has to keep them consistent itself. There is no locking, so calls must not overlap
 * across threads.
 */
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/window_server.h"

namespace tovrane {

// A window table set by the test. Requests are recorded; activating a listed window makes it
// the active one unless the test says the window manager refuses.
class FakeWindowServer final : public WindowServer {
 public:
  // One place() call with its arguments as given.
  struct Placement {
    std::uint32_t window = 0;
    DisplayBounds frame;
    bool resize = false;

    // Lets a test compare logged placements with expected ones as whole values.
    bool operator==(const Placement&) const = default;
  };

  std::vector<WindowFacts> windows() override { return windows_; }
  std::optional<std::uint32_t> activeWindow() override { return active_; }
  // The pid of the listed window.
  std::optional<std::int32_t> windowProcess(std::uint32_t window) override;
  std::vector<DesktopPanel> panels() override { return panels_; }
  std::optional<std::vector<std::uint8_t>> iconPNG(std::uint32_t window, int side) override;
  std::optional<std::uint64_t> processStartTime(std::int32_t pid) override;
  bool activate(std::uint32_t window) override;
  ActiveWindow activeWindowGeometry() override { return activeGeometry_; }
  bool place(std::uint32_t window, const DisplayBounds& frame, bool resize) override;
  ApplicationNames activeApplicationNames() override { return names_; }

  // Replaces the whole list. The active window, icons and start times stay, even for windows no
  // longer listed.
  void setWindows(std::vector<WindowFacts> windows) { windows_ = std::move(windows); }
  // Takes any id, listed or not, and ignores setRefusesActivation(), which affects activate()
  // alone.
  void setActiveWindow(std::optional<std::uint32_t> window) { active_ = window; }
  void setPanels(std::vector<DesktopPanel> panels) { panels_ = std::move(panels); }
  void setIcon(std::uint32_t window, std::vector<std::uint8_t> png) { icons_[window] = png; }
  void setStartTime(std::int32_t pid, std::uint64_t ticks) { startTimes_[pid] = ticks; }
  void setRefusesActivation(bool refuses) { refusesActivation_ = refuses; }
  // Not tied to the active window: activating another one leaves this geometry in place.
  void setActiveGeometry(ActiveWindow geometry) { activeGeometry_ = geometry; }
  void setApplicationNames(ApplicationNames names) { names_ = std::move(names); }

  // How often an icon was made, per window.
  int iconReads(std::uint32_t window) const;
  // A reference to the live log, which grows with later requests; copy it to keep a state for
  // comparison.
  const std::vector<std::uint32_t>& activations() const { return activations_; }
  const std::vector<Placement>& placements() const { return placements_; }

 private:
  std::vector<WindowFacts> windows_;
  std::optional<std::uint32_t> active_;
  std::vector<DesktopPanel> panels_;
  std::map<std::uint32_t, std::vector<std::uint8_t>> icons_;
  // An entry appears with the first iconPNG() call for a window; iconReads() reports 0 without
  // one.
  std::map<std::uint32_t, int> iconReads_;
  std::map<std::int32_t, std::uint64_t> startTimes_;
  bool refusesActivation_ = false;
  ActiveWindow activeGeometry_;
  ApplicationNames names_;
  std::vector<std::uint32_t> activations_;
  std::vector<Placement> placements_;
};

}  // namespace tovrane
