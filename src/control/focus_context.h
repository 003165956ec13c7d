#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/display_source.h"
#include "platform/focus_probe.h"

namespace tovrane {

// What the phone is told about the keyboard focus: the "inputFocus" fields of the focused
// element. Runs on the focus probe's thread.
class FocusContext {
 public:
  // Characters read before the caret, and the UTF-16 units of them kept.
  static constexpr long kCharactersRead = 400;
  static constexpr std::size_t kUnitsKept = 400;
  static constexpr std::size_t kContextScalars = 300;
  static constexpr std::size_t kMaxAppIDBytes = 80;
  static constexpr double kMinFontSize = 6;
  static constexpr double kMaxFontSize = 72;

  // {"editable", "secure"} and, as far as they can be read, "focusContext", "focusApp",
  // "focusFontSize" and "focusRegion" (against the captured display's bounds). A password
  // field never reports its text or font size.
  static nlohmann::json snapshot(FocusedElement* element, const std::optional<std::string>& appID,
                                 const DisplayBounds& display);

  // The text before the caret: the last kUnitsKept UTF-16 units of the kCharactersRead
  // characters before it, never half a surrogate pair. Empty at offset 0; none when the caret
  // or the text cannot be read.
  static std::optional<std::string> textBeforeCaret(FocusedElement& element);
  // The current line: the text after the last line break (CR or LF), without control
  // characters, its last kContextScalars scalars.
  static std::string contextLine(std::string_view text);
  // The font size at the caret (the character before it, else the first), within 6...72.
  static std::optional<double> fontSizeAtCaret(FocusedElement& element);
  // A size attribute as points: a finite number within 6...72, else none.
  static std::optional<double> fontPointSize(const std::optional<std::string>& attribute);
  static nlohmann::json regionDictionary(const DisplayBounds& region);
};

}  // namespace tovrane
