#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/remote_display.h"
#include "platform/display_source.h"

namespace tovrane {

class RemoteHost;
class Peer;

// The displays as phones see them: keeps the captured display among the active ones when the
// display set changes, and sends "screenDisplays" to the phones that watch the screen. The
// display list is read on the main queue (it asks the X server); the host queue works with the
// described list and the snapshots kept here.
class HostDisplays {
 public:
  explicit HostDisplays(RemoteHost& host) : host_(host) {}
  HostDisplays(const HostDisplays&) = delete;
  HostDisplays& operator=(const HostDisplays&) = delete;

  // Main queue: keeps the display facts the host queue reads (the count and the main display).
  void note(const std::vector<DisplayInfo>& displays);
  // Main queue, the display-change observer: when the display set changed, makes sure on the
  // host queue that the captured display is still one of them.
  void refreshSignature();

  // Host queue: switches capture to the main display when the captured one went away, and
  // announces the displays.
  void ensureCapturedDisplay(const std::vector<RemoteDisplay>& displays);
  // Any queue: reads the displays on the main queue, then sends "screenDisplays" to the target
  // or, without one, to every phone that watches the screen.
  void scheduleBroadcast(std::optional<std::weak_ptr<Peer>> target = std::nullopt);
  // Host queue.
  void broadcast(const std::vector<RemoteDisplay>& displays, const std::string& position,
                 bool autohide, const std::shared_ptr<Peer>& target);

  // Host queue: captures the display, resets the pipeline when that changed what is captured,
  // and announces the displays. With movePointer, a pointer that is not on the display is moved
  // to its centre (on the main queue, which alone talks to the desktop).
  void switchCapturedDisplay(std::uint32_t display, bool movePointer);

  std::int64_t count() const { return countSnapshot_; }

 private:
  // Main queue.
  void movePointerOnto(std::uint32_t display);
  void refreshAndBroadcast(const std::optional<std::weak_ptr<Peer>>& target);

  RemoteHost& host_;
  // Main queue.
  std::string signature_;
  std::atomic<std::int64_t> countSnapshot_{0};
  std::atomic<std::uint32_t> mainDisplaySnapshot_{0};
};

}  // namespace tovrane
