/*
 * Turns the input events a fake injector recorded into one text line each, in recorded order, with
 * small helpers for the point and modifier parts.
 */
#pragma once

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fake/fake_input_injector.h"

namespace tovrane::test {

// Streaming prints a whole coordinate as "10" whatever its number type, where std::to_string would
// turn a double into "10.000000".
inline std::string describePoint(PointerPoint point) {
  std::ostringstream text;
  text << point.x << "," << point.y;
  return text.str();
}

// The order is fixed, so a combination has one spelling: shift with control is "+ctrl+shift", and
// no modifier is an empty string.
inline std::string describeModifiers(KeyModifiers modifiers) {
  std::string text;
  if (modifiers.control) text += "+ctrl";
  if (modifiers.alt) text += "+alt";
  if (modifiers.shift) text += "+shift";
  return text;
}

// The recorded pointer and key calls as short lines ("move 10,20", "down left", "key+ctrl 30"),
// so a test can compare a whole sequence at once.
inline std::vector<std::string> inputTrace(const FakeInputInjector& injector) {
  std::vector<std::string> lines;
  for (const RecordedInput& event : injector.events()) {
    // Anything but the left button reads as "right"; only the two button cases use it.
    const char* button = event.button == MouseButton::left ? "left" : "right";
    switch (event.kind) {
      case RecordedInput::Kind::move:
        lines.push_back("move " + describePoint(event.point));
        break;
      case RecordedInput::Kind::relativeMove:
        lines.push_back("moveBy " + describePoint(event.point));
        break;
      case RecordedInput::Kind::buttonDown:
        lines.push_back(std::string("down ") + button);
        break;
      case RecordedInput::Kind::buttonUp:
        lines.push_back(std::string("up ") + button);
        break;
      case RecordedInput::Kind::wheel:
        lines.push_back("wheel " + std::to_string(event.vertical) + "," +
                        std::to_string(event.horizontal));
        break;
      case RecordedInput::Kind::keyDown:
      case RecordedInput::Kind::keyUp:
        // Code 30 pressed with control gives "keydown+ctrl 30".
        lines.push_back((event.kind == RecordedInput::Kind::keyDown ? "keydown" : "keyup") +
                        describeModifiers(event.modifiers) + " " +
                        std::to_string(event.key.evdevCode));
        break;
      case RecordedInput::Kind::text:
        // Only the size goes in, so different texts of equal size give the same line.
        lines.push_back("text " + std::to_string(event.text.size()));
        break;
    }
  }
  return lines;
}

}  // namespace tovrane::test
