// A search reply of any bytes yields at most a plain HTTP URL on a local address literal.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "reach/http_url.h"
#include "reach/upnp_igd.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view reply(reinterpret_cast<const char*>(data), size);
  for (const bool loopback : {false, true}) {
    const auto url = tovrane::locationURL(reply, loopback);
    if (!url) continue;
    const auto parsed = tovrane::parseHttpURL(*url);
    if (!parsed || !tovrane::isLocalRouterURL(*parsed, loopback)) std::abort();
  }
  return 0;
}
