#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "reach/p2p_responder.h"

namespace tovrane {

// Readies the WebRTC machinery once, when a paired device first could send an offer: left to the
// first offer, that start (seconds on a first run or a busy computer) outlasted the phone's wait
// for an answer. With no paired device nothing is readied, so a start without one stays light.
class PreparingP2PResponder final : public P2PResponder {
 public:
  PreparingP2PResponder(std::shared_ptr<P2PResponder> responder, std::function<void()> prepare);

  void update(std::vector<std::string> tokenHashes) override;
  void stop() override;

 private:
  std::shared_ptr<P2PResponder> responder_;
  std::function<void()> prepare_;
  std::once_flag prepared_;  // callers may be on any thread
};

}  // namespace tovrane
