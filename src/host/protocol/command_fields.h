#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/protocol/inbound_message.h"

namespace tovrane {

// A validated command's fields as its handler reads them: a field that is absent or of another
// kind takes the handler's default.

// A finite JSON number (never a Boolean).
std::optional<double> numberField(const InboundMessage& message, std::string_view key);
double numberField(const InboundMessage& message, std::string_view key, double fallback);
// A JSON number equal to a 64-bit integer.
std::int64_t integerField(const InboundMessage& message, std::string_view key,
                          std::int64_t fallback);
std::optional<std::string> stringField(const InboundMessage& message, std::string_view key);
std::string stringField(const InboundMessage& message, std::string_view key,
                        std::string_view fallback);
// A preference flag: true or false, or the numbers 1 and 0.
bool flagField(const InboundMessage& message, std::string_view key, bool fallback);
// The strings of an array; other elements are left out, and a missing array is empty.
std::vector<std::string> stringsField(const InboundMessage& message, std::string_view key);

}  // namespace tovrane
