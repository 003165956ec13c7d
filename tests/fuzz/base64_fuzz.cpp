// Strict base64 must accept exactly one text per byte sequence: whatever it decodes has to
// encode back to the very same text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto decoded = tovrane::base64DecodeStrict(text);
  if (decoded && tovrane::base64Encode(*decoded) != text) std::abort();
  return 0;
}
