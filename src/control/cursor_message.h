#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/display_source.h"
#include "platform/input_injector.h"

namespace tovrane {

// Where the pointer is, for a "cursor" reply: {"cursorX", "cursorY"} as fractions of the
// captured display measured from its top-left corner (not clamped: a pointer on another display
// gives values outside 0...1) and {"displayWidth", "displayHeight"} in points. Empty without a
// position, without a captured display, or when that display has no area.
nlohmann::json cursorPayload(std::optional<PointerPoint> position,
                             std::optional<DisplayBounds> capturedDisplay);

// The "cursor" message: the payload with "type" and the phone's own applied cursor sequence.
nlohmann::json cursorMessage(std::int64_t lastAppliedCursorSequence, nlohmann::json payload);

}  // namespace tovrane
