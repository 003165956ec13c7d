/*
 * Passes updates and stops on to the wrapped responder, running the preparation before the first
 * update that carries a token hash.
 */
#include "reach/p2p/preparing_p2p_responder.h"

#include <utility>

namespace tovrane {

PreparingP2PResponder::PreparingP2PResponder(std::shared_ptr<P2PResponder> responder,
                                             std::function<void()> prepare)
    : responder_(std::move(responder)), prepare_(std::move(prepare)) {}

void PreparingP2PResponder::update(std::vector<std::string> tokenHashes) {
  // Concurrent callers with hashes wait here until prepare_ has returned.
  if (!tokenHashes.empty()) std::call_once(prepared_, prepare_);
  responder_->update(std::move(tokenHashes));
}

void PreparingP2PResponder::stop() { responder_->stop(); }

}  // namespace tovrane
