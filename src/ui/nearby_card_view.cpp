/*
 * Reduces the discovery state to what the card draws, from its argument alone.
 */
#include "ui/nearby_card_view.h"

#include "trust/nearby_discovery.h"
#include "trust/nearby_texts.h"
#include "ui/ui_texts.h"

namespace tovrane {

NearbyCardView nearbyCardView(const NearbyDiscoveryState& state) {
  NearbyCardView view;
  view.progress = state.searching && state.phones.empty();
  view.phones = !state.phones.empty();
  if (!state.message.empty()) {
    // Any message other than the one for a sent invitation counts as a failed search.
    view.messageKey = state.message == nearby_text::kInvitationSent ? ui_text::kContinueOnDevice
                                                                    : ui_text::kSearchFailed;
  }
  return view;
}

}  // namespace tovrane
