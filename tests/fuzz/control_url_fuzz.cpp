// A description of any bytes yields at most a control URL on the description's own host and
// one of the preferred service types.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "reach/http_url.h"
#include "reach/upnp_igd.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view description(reinterpret_cast<const char*>(data), size);
  const auto control =
      tovrane::controlURL(description, "http://192.168.1.1:5000/rootDesc.xml", false);
  if (!control) return 0;
  const auto parsed = tovrane::parseHttpURL(control->url);
  const auto& types = tovrane::kPreferredWANServiceTypes;
  if (!parsed || parsed->host != "192.168.1.1" || !tovrane::isLocalRouterURL(*parsed, false) ||
      std::find(types.begin(), types.end(), control->serviceType) == types.end()) {
    std::abort();
  }
  return 0;
}
