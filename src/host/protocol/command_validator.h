#pragma once

#include <nlohmann/json.hpp>
#include <span>
#include <string_view>

namespace tovrane {

// The command types an authenticated phone may send (51; pairing messages and "hello" are
// handled before and are not among them).
std::span<const std::string_view> allowedCommandTypes();

// Whether an authenticated command may reach its handler: the type is allowed, a
// "focusRequestID" appears only where it belongs, and every field its handler reads has the
// expected JSON kind and bounds. Pure; never throws.
bool isValidCommand(const nlohmann::json& message);

}  // namespace tovrane
