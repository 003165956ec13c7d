#pragma once

#include <memory>

#include "platform/focus_probe.h"

namespace tovrane {

// The focused element through AT-SPI2, on a thread of its own that alone owns and iterates
// GLib's default main context: libatspi dispatches its D-Bus traffic there, and a private
// context receives no events. So nothing else in the process may iterate that context (the app
// keeps Qt off it). libatspi is not thread-safe, so probes run one at a time.
//
// The focused element is the last one an "object:state-changed:focused" event named that still
// has the focus, else the focused element found in the active window. Calls time out after
// 0.3 s. Without a session bus or an accessibility bus every probe finds no element.
class AtspiFocusProbe final : public FocusProbe {
 public:
  AtspiFocusProbe();
  ~AtspiFocusProbe() override;
  AtspiFocusProbe(const AtspiFocusProbe&) = delete;
  AtspiFocusProbe& operator=(const AtspiFocusProbe&) = delete;

  void run(std::vector<std::string> appIDCandidates, Work work) override;
  // Ends the thread; probes queued and not yet run are dropped. Idempotent.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovrane
