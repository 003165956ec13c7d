#include "control/focus_context.h"

#include <unicode/utf8.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/utf8.h"
#include "control/window_geometry.h"

namespace tovrane {

namespace {

// Code points of UTF-8 text; an ill-formed sequence reads as U+FFFD.
std::vector<char32_t> decode(std::string_view text) {
  std::vector<char32_t> points;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 point = 0;
    U8_NEXT(bytes, i, length, point);
    points.push_back(point < 0 ? U'\uFFFD' : static_cast<char32_t>(point));
  }
  return points;
}

std::string encode(const std::vector<char32_t>& points, std::size_t from) {
  std::string text;
  for (std::size_t i = from; i < points.size(); ++i) utf8::append(text, points[i]);
  return text;
}

}  // namespace

std::optional<std::string> FocusContext::textBeforeCaret(FocusedElement& element) {
  const auto caret = element.caret();
  if (!caret || *caret < 0) return std::nullopt;
  if (*caret == 0) return std::string();
  const long start = std::max(0L, *caret - kCharactersRead);
  const auto text = element.text(start, *caret);
  if (!text) return std::nullopt;
  // Keep whole characters from the end while their UTF-16 units fit.
  const auto points = decode(*text);
  std::size_t from = points.size();
  std::size_t units = 0;
  while (from > 0) {
    const std::size_t width = points[from - 1] > 0xFFFF ? 2 : 1;
    if (units + width > kUnitsKept) break;
    units += width;
    --from;
  }
  return encode(points, from);
}

std::string FocusContext::contextLine(std::string_view text) {
  const auto points = decode(text);
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (points[i] == U'\r' || points[i] == U'\n') lineStart = i + 1;
  }
  std::vector<char32_t> kept;
  for (std::size_t i = lineStart; i < points.size(); ++i) {
    if (points[i] > 31 && points[i] != 127) kept.push_back(points[i]);
  }
  const std::size_t from = kept.size() > kContextScalars ? kept.size() - kContextScalars : 0;
  return encode(kept, from);
}

std::optional<double> FocusContext::fontPointSize(const std::optional<std::string>& attribute) {
  if (!attribute || attribute->empty()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const double size = std::strtod(attribute->c_str(), &end);
  // Toolkits may add a unit ("12pt").
  const std::string_view rest(end);
  if (end == attribute->c_str() || errno != 0 || !(rest.empty() || rest == "pt")) {
    return std::nullopt;
  }
  if (!std::isfinite(size) || size < kMinFontSize || size > kMaxFontSize) return std::nullopt;
  return size;
}

std::optional<double> FocusContext::fontSizeAtCaret(FocusedElement& element) {
  const long caret = element.caret().value_or(0);
  const long before = caret > 0 ? caret - 1 : 0;
  for (const long offset : {before, 0L}) {
    if (const auto size = fontPointSize(element.fontSize(offset))) return size;
  }
  return std::nullopt;
}

nlohmann::json FocusContext::regionDictionary(const DisplayBounds& region) {
  return {{"x", region.x}, {"y", region.y}, {"width", region.width}, {"height", region.height}};
}

nlohmann::json FocusContext::snapshot(FocusedElement* element,
                                      const std::optional<std::string>& appID,
                                      const DisplayBounds& display) {
  if (element == nullptr) return {{"editable", false}, {"secure", false}};
  const bool secure = element->secure();
  const bool editable = element->editable();
  nlohmann::json result = {{"editable", editable}, {"secure", secure}};
  if (!editable) return result;
  if (!secure) {
    if (const auto text = textBeforeCaret(*element)) result["focusContext"] = contextLine(*text);
  }
  if (appID && !appID->empty() && appID->size() <= kMaxAppIDBytes) result["focusApp"] = *appID;
  if (!secure) {
    if (const auto size = fontSizeAtCaret(*element)) result["focusFontSize"] = *size;
  }
  const auto extents = element->extents();
  if (!extents) return result;
  if (const auto region = normalizedRect(*extents, display)) {
    result["focusRegion"] = regionDictionary(*region);
  }
  return result;
}

}  // namespace tovrane
