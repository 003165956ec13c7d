// Relay stream lines: anything a server sends is either one message with its texts or nothing.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "reach/p2p/ntfy_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto message = tovrane::parseNtfyLine(line);
  if (message && message->topic.size() + message->message.size() > size) std::abort();
  return 0;
}
