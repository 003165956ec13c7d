/*
 * Formats a date by letting ICU turn a skeleton into the locale's own pattern, then applying that
 * pattern. A failure in any step before formatting returns an empty string.
 */
#include "ui/skeleton_date.h"

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <chrono>
#include <memory>

namespace tovrane {

std::string formatDateSkeleton(WallTime date, std::string_view skeleton,
                               std::string_view languageTag) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale locale = icu::Locale::forLanguageTag(
      icu::StringPiece(languageTag.data(), static_cast<int32_t>(languageTag.size())), status);
  if (U_FAILURE(status)) return {};
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(locale, status));
  if (U_FAILURE(status)) return {};
  const icu::UnicodeString pattern =
      generator->getBestPattern(icu::UnicodeString::fromUTF8(icu::StringPiece(
                                    skeleton.data(), static_cast<int32_t>(skeleton.size()))),
                                status);
  if (U_FAILURE(status)) return {};
  // With no time zone given, the format uses ICU's default zone.
  icu::SimpleDateFormat format(pattern, locale, status);
  if (U_FAILURE(status)) return {};
  // UDate counts milliseconds as a double: a time 1.5 s past the epoch is passed as 1500, and
  // anything finer than a millisecond is cut off.
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
  icu::UnicodeString formatted;
  format.format(static_cast<UDate>(millis), formatted);
  std::string text;
  formatted.toUTF8String(text);
  return text;
}

}  // namespace tovrane
