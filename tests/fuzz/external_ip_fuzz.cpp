// A SOAP answer of any bytes yields at most a dotted IPv4 literal.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "reach/ip_address.h"
#include "reach/upnp_igd.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto address =
      tovrane::parseExternalIPAddress(std::string_view(reinterpret_cast<const char*>(data), size));
  if (address && !tovrane::parseIPv4Address(*address)) std::abort();
  return 0;
}
