// Phone lines through the inbound parser and the command validator. Neither may crash, throw or
// convert an out-of-range number; and whatever the parser accepts must be exactly what an
// independent JSON reader sees in the same bytes, so no value can look different to a second
// reader further on.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host/protocol/command_validator.h"
#include "host/protocol/inbound_json_parser.h"
#include "host/protocol/inbound_number.h"

namespace {

// The independent reader refuses numbers beyond double's range, which the parser keeps as
// infinities; such lines cannot be compared.
bool holdsInfinity(const nlohmann::json& value) {
  if (value.is_number_float()) return std::isinf(value.get<double>());
  if (!value.is_structured()) return false;
  return std::any_of(value.begin(), value.end(), holdsInfinity);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tovrane::InboundJsonParser parser;
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto message = parser.parse(line);
  if (!message) return 0;

  const nlohmann::json independent = nlohmann::json::parse(line, nullptr, false);
  if (!holdsInfinity(message->json()) &&
      (independent.is_discarded() || independent != message->json())) {
    std::abort();
  }

  tovrane::isValidCommand(message->json());
  // Sequence numbers become integers the same way in the gate and the handlers.
  for (const char* key : {"requestSequence", "cursorSequence", "index", "size"}) {
    if (const nlohmann::json* value = message->find(key)) {
      tovrane::exactInteger(*value);
      tovrane::integerPart(*value, tovrane::kInt64Min, tovrane::kInt64Max);
    }
  }
  return 0;
}
