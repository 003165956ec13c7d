// The tool's output of any bytes yields at most a host that normalises to itself.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "reach/tailscale_status.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view output(reinterpret_cast<const char*>(data), size);
  const auto host = tovrane::parseTailscaleStatus(output, "ts.net");
  if (host && tovrane::normalizedMagicDNSName(*host, "ts.net") != host) std::abort();
  return 0;
}
