// Opening relay texts under fixed keys: any input either opens or gives nothing, and what opens
// is an offer whose replay gives nothing.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "reach/p2p/signal_envelope.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tovrane;
  static const auto keys = *P2PSignal::keys(std::string(64, '0'));
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  P2PSignal::SeenMap seen;
  const auto opened = P2PSignal::open(text, P2PSignal::Kind::offer, keys, 1'800'000'000, seen);
  if (opened) {
    if (opened->sdp.size() > P2PSignal::kLargestSDP) std::abort();
    if (P2PSignal::open(text, P2PSignal::Kind::offer, keys, 1'800'000'000, seen)) std::abort();
  }
  return 0;
}
