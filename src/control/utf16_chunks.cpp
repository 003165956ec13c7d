/*
 * Converts UTF-8 to UTF-16 with ICU and cuts the result into short pieces that, joined in order,
 * give the same units again.
 */
#include "control/utf16_chunks.h"

#include <unicode/unistr.h>

#include <algorithm>

namespace tovrane {

namespace {

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::u16string utf16Units(std::string_view utf8) {
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
  return std::u16string(text.getBuffer(), static_cast<std::size_t>(text.length()));
}

std::vector<std::u16string> utf16Chunks(std::u16string_view units) {
  std::vector<std::u16string> chunks;
  std::size_t start = 0;
  while (start < units.size()) {
    std::size_t end = std::min(start + kTextChunkUnits, units.size());
    // If units 19 and 20 form a pair, the first piece ends at 19 and the next starts with the
    // whole pair. A shortened piece still holds 19 units, so the loop advances.
    if (end < units.size() && isHighSurrogate(units[end - 1]) && isLowSurrogate(units[end])) {
      --end;
    }
    chunks.emplace_back(units.substr(start, end - start));
    start = end;
  }
  return chunks;
}

}  // namespace tovrane
