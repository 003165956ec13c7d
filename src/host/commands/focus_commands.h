#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "host/protocol/inbound_message.h"

namespace tovrane {

class Peer;
class RemoteHost;

// "focusState" and the probe after a click on the screen view: where the keyboard focus is, as
// one "inputFocus" message. The probe runs on the focus probe's thread; the reply reaches the
// phone only while its session is the one that asked.
class FocusCommands {
 public:
  // A click is followed by a probe this much later, once the application took the focus.
  static constexpr std::chrono::milliseconds kAfterClick{180};

  // Main queue, after the router's peer re-check.
  static void state(RemoteHost& host, const InboundMessage& message,
                    const std::shared_ptr<Peer>& peer);
  // Main queue: probes the focus and sends "inputFocus" with the request id when given.
  static void query(RemoteHost& host, const std::shared_ptr<Peer>& peer,
                    std::optional<std::string> requestID);
  // Main queue: queries kAfterClick from now, while the phone is still current.
  static void queryAfterClick(RemoteHost& host, const std::shared_ptr<Peer>& peer,
                              std::optional<std::string> requestID);
};

}  // namespace tovrane
