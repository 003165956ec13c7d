#include "base/utf8.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <memory>

namespace tovrane::utf8 {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// One step of decoding: a well-formed character, or the maximal ill-formed subpart that
// replaces as one U+FFFD (the Unicode recommended practice, also what ICU does).
struct Step {
  std::size_t length;
  bool valid;
};

Step decodeStep(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {1, true};
  std::size_t needed;
  unsigned char secondLow = 0x80;
  unsigned char secondHigh = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 3;
    if (lead == 0xE0) secondLow = 0xA0;   // overlong
    if (lead == 0xED) secondHigh = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 4;
    if (lead == 0xF0) secondLow = 0x90;   // overlong
    if (lead == 0xF4) secondHigh = 0x8F;  // above U+10FFFF
  } else {
    return {1, false};
  }
  const std::size_t available = text.size() - pos;
  for (std::size_t i = 1; i < needed; ++i) {
    if (i >= available) return {i, false};
    const unsigned char low = i == 1 ? secondLow : 0x80;
    const unsigned char high = i == 1 ? secondHigh : 0xBF;
    if (byte(i) < low || byte(i) > high) return {i, false};
  }
  return {needed, true};
}

// A grapheme-cluster iterator per thread: creating one loads rules and costs far more than a
// cut.
icu::BreakIterator* graphemeIterator() {
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> created(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) created.reset();
    return created;
  }();
  return iterator.get();
}

// Calls visit(boundary) for each grapheme boundary after the start, in order, until visit
// returns false. Ill-formed bytes count as U+FFFD, each one cluster of its own. Returns false
// when ICU could not be used.
template <typename Visit>
bool forEachGraphemeEnd(std::string_view text, Visit visit) {
  icu::BreakIterator* iterator = graphemeIterator();
  if (iterator == nullptr) return false;
  UErrorCode status = U_ZERO_ERROR;
  UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  if (U_FAILURE(status)) return false;
  iterator->setText(utext, status);
  if (U_SUCCESS(status)) {
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; end = iterator->next()) {
      if (!visit(static_cast<std::size_t>(end))) break;
    }
  }
  // The iterator keeps a shallow clone pointing into text; it is replaced before any next use.
  utext_close(utext);
  return U_SUCCESS(status);
}

}  // namespace

bool isValid(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const Step step = decodeStep(text, pos);
    if (!step.valid) return false;
    pos += step.length;
  }
  return true;
}

std::string_view prefixBytes(std::string_view text, std::size_t maxBytes) {
  std::size_t end = 0;
  while (end < text.size()) {
    const Step step = decodeStep(text, end);
    if (!step.valid || end + step.length > maxBytes) break;
    end += step.length;
  }
  return text.substr(0, end);
}

std::string prefixBytesReplacingBroken(std::string_view text, std::size_t maxBytes) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const Step step = decodeStep(text, pos);
    const std::string_view piece = step.valid ? text.substr(pos, step.length) : kReplacement;
    const std::size_t room = maxBytes - out.size();
    if (piece.size() > room) {
      // The cut falls inside this character: its first bytes would be a broken character.
      if (room > 0) out += kReplacement;
      break;
    }
    out += piece;
    pos += step.length;
  }
  return out;
}

std::size_t graphemeCount(std::string_view text) {
  std::size_t count = 0;
  forEachGraphemeEnd(text, [&](std::size_t) {
    ++count;
    return true;
  });
  return count;
}

std::string_view graphemePrefix(std::string_view text, std::size_t maxGraphemes) {
  if (maxGraphemes == 0) return text.substr(0, 0);
  std::size_t count = 0;
  std::size_t end = 0;
  forEachGraphemeEnd(text, [&](std::size_t boundary) {
    end = boundary;
    return ++count < maxGraphemes;
  });
  return text.substr(0, end);
}

std::string_view graphemePrefixWithinBytes(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  std::size_t end = 0;
  const bool segmented = forEachGraphemeEnd(text, [&](std::size_t boundary) {
    if (boundary > maxBytes) return false;
    end = boundary;
    return true;
  });
  // Without ICU, at least never split a character.
  return segmented ? text.substr(0, end) : prefixBytes(text, maxBytes);
}

bool forEachGrapheme(std::string_view text, const std::function<bool(std::string_view)>& visit) {
  std::size_t start = 0;
  return forEachGraphemeEnd(text, [&](std::size_t end) {
    const bool more = visit(text.substr(start, end - start));
    start = end;
    return more;
  });
}

std::string_view trim(std::string_view text, bool (*isTrimmed)(char32_t)) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  // U8_NEXT and U8_PREV yield a negative value for an ill-formed byte.
  const auto trimmed = [&](UChar32 c) { return c >= 0 && isTrimmed(static_cast<char32_t>(c)); };
  std::int32_t start = 0;
  while (start < length) {
    std::int32_t next = start;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    if (!trimmed(c)) break;
    start = next;
  }
  std::int32_t end = length;
  while (end > start) {
    std::int32_t previous = end;
    UChar32 c;
    U8_PREV(bytes, start, previous, c);
    if (!trimmed(c)) break;
    end = previous;
  }
  return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

std::string nfc(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::string(text);
  const icu::UnicodeString source = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  const icu::UnicodeString normalized = normalizer->normalize(source, status);
  if (U_FAILURE(status)) return std::string(text);
  std::string out;
  normalized.toUTF8String(out);
  return out;
}

std::size_t utf16Length(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const Step step = decodeStep(text, pos);
    // Only characters beyond the Basic Multilingual Plane (four bytes) need a surrogate pair;
    // an ill-formed subpart stands for one U+FFFD.
    units += step.valid && step.length == 4 ? 2 : 1;
    pos += step.length;
  }
  return units;
}

void append(std::string& out, char32_t codePoint) {
  if ((codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF) codePoint = 0xFFFD;
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

}  // namespace tovrane::utf8
