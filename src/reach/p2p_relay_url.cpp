/*
 * Reads the relay's base URL from the settings; a value of nothing but slashes also gives the
 * default.
 */
#include "reach/p2p_relay_url.h"

namespace tovrane {

std::string p2pRelayURL(const Settings& settings) {
  std::string url = settings.stringValue(kP2PRelayURLKey).value_or("");
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url.empty() ? std::string(kDefaultP2PRelayURL) : url;
}

}  // namespace tovrane
