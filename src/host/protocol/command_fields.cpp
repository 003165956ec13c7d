/*
 * Looks up a key in an inbound message and converts the value by its JSON kind. A missing key and
 * a value of another kind end alike: in nullopt, the caller's fallback or an empty list, so a
 * handler cannot tell them apart. The functions keep no state.
 */
#include "host/protocol/command_fields.h"

#include "host/protocol/inbound_number.h"

namespace tovrane {

std::optional<double> numberField(const InboundMessage& message, std::string_view key) {
  const auto* value = message.find(key);
  return value != nullptr ? finiteNumber(*value) : std::nullopt;
}

double numberField(const InboundMessage& message, std::string_view key, double fallback) {
  return numberField(message, key).value_or(fallback);
}

std::int64_t integerField(const InboundMessage& message, std::string_view key,
                          std::int64_t fallback) {
  const auto* value = message.find(key);
  return value != nullptr ? exactInteger(*value).value_or(fallback) : fallback;
}

std::optional<std::string> stringField(const InboundMessage& message, std::string_view key) {
  const auto* value = message.find(key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::string stringField(const InboundMessage& message, std::string_view key,
                        std::string_view fallback) {
  return stringField(message, key).value_or(std::string(fallback));
}

// A real Boolean is taken as it is; otherwise the value must be an integer from 0 to 1. With
// fallback true, 0 gives false, while 2 gives true through the fallback.
bool flagField(const InboundMessage& message, std::string_view key, bool fallback) {
  const auto* value = message.find(key);
  if (value == nullptr) return fallback;
  if (value->is_boolean()) return value->get<bool>();
  const auto number = exactInteger(*value, 0, 1);
  return number ? *number == 1 : fallback;
}

// Kept strings stay in order: ["a", 1, "b"] gives "a" and "b".
std::vector<std::string> stringsField(const InboundMessage& message, std::string_view key) {
  std::vector<std::string> strings;
  const auto* value = message.find(key);
  if (value == nullptr || !value->is_array()) return strings;
  for (const auto& element : *value) {
    if (element.is_string()) strings.push_back(element.get<std::string>());
  }
  return strings;
}

}  // namespace tovrane
