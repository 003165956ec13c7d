/*
 * Builds the cursor reply in two stages: cursorPayload() computes the position fields or an empty
 * object, and cursorMessage() adds the type and sequence to it.
 */
#include "control/cursor_message.h"

#include <utility>

namespace tovrane {

namespace {

constexpr const char* kType = "type";
constexpr const char* kCursorType = "cursor";
constexpr const char* kCursorSequence = "cursorSequence";
constexpr const char* kCursorX = "cursorX";
constexpr const char* kCursorY = "cursorY";
constexpr const char* kDisplayWidth = "displayWidth";
constexpr const char* kDisplayHeight = "displayHeight";

}  // namespace

nlohmann::json cursorPayload(std::optional<PointerPoint> position,
                             std::optional<DisplayBounds> capturedDisplay) {
  nlohmann::json payload = nlohmann::json::object();
  if (!position || !capturedDisplay) return payload;
  const DisplayBounds& bounds = *capturedDisplay;
  // The negated comparison also rejects a NaN size, before it reaches the divisions below.
  if (!(bounds.width > 0) || !(bounds.height > 0)) return payload;
  // With minX 1920 and width 1000, an x of 1820 gives -0.1.
  payload[kCursorX] = (position->x - bounds.minX()) / bounds.width;
  payload[kCursorY] = (position->y - bounds.minY()) / bounds.height;
  payload[kDisplayWidth] = bounds.width;
  payload[kDisplayHeight] = bounds.height;
  return payload;
}

nlohmann::json cursorMessage(std::int64_t lastAppliedCursorSequence, nlohmann::json payload) {
  nlohmann::json message = std::move(payload);
  // Assigning by string key throws on an array or a number, so such a payload is dropped.
  if (!message.is_object()) message = nlohmann::json::object();
  message[kType] = kCursorType;
  message[kCursorSequence] = lastAppliedCursorSequence;
  return message;
}

}  // namespace tovrane
