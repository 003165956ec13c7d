/*
 * Reads the POSIX locale variables and turns them into an ordered list of BCP 47 language tags
 * without duplicates. fromProcess() takes a copy of the environment, preferredLanguageTags() walks
 * the values by priority, and languageTagFromPosixLocale() converts each entry or rejects it.
 */
#include "l10n/locale_environment.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>

namespace tovrane {
namespace {

// Keeps an unset variable apart from an empty one, though neither yields a tag. The text is copied
// because a later change to the environment may invalidate the pointer from getenv.
std::optional<std::string> environmentValue(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// These helpers look at ASCII only, so the result does not depend on the C locale as isalpha or
// toupper would.
bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool allOf(std::string_view text, bool (*predicate)(char)) {
  return std::all_of(text.begin(), text.end(), predicate);
}

// Locale modifiers that carry a script or a variant; the rest (euro, quot, ...) only change
// formatting or punctuation and are dropped.
struct ModifierMeaning {
  std::string_view modifier;
  std::string_view script;
  std::string_view variant;
};
constexpr std::array<ModifierMeaning, 4> kModifiers{{
    {"latin", "Latn", ""},
    {"cyrillic", "Cyrl", ""},
    {"devanagari", "Deva", ""},
    {"valencia", "", "valencia"},
}};

}  // namespace

// "sr_RS.UTF-8@latin" loses "@latin", then ".UTF-8", splits into "sr" and "RS", and becomes
// "sr-Latn-RS". "ca_ES@valencia" becomes "ca-ES-valencia".
std::optional<std::string> languageTagFromPosixLocale(std::string_view locale) {
  // language[_territory][.codeset][@modifier]
  std::string_view modifier;
  if (const auto at = locale.find('@'); at != std::string_view::npos) {
    modifier = locale.substr(at + 1);
    locale = locale.substr(0, at);
  }
  if (const auto dot = locale.find('.'); dot != std::string_view::npos) {
    locale = locale.substr(0, dot);
  }
  // Tested after the codeset is cut off, so "C.UTF-8" is rejected as well.
  if (locale == "C" || locale == "POSIX") return std::nullopt;

  std::string_view languagePart = locale;
  std::string_view territory;
  if (const auto separator = locale.find_first_of("_-"); separator != std::string_view::npos) {
    languagePart = locale.substr(0, separator);
    territory = locale.substr(separator + 1);
  }
  // Also rejects an empty value, whose language part has no letters.
  if (languagePart.size() < 2 || languagePart.size() > 8 || !allOf(languagePart, isAsciiAlpha)) {
    return std::nullopt;
  }
  // Two letters or three digits, as in "es_419". Any other territory is left out while the
  // language is kept.
  const bool territoryIsRegion = (territory.size() == 2 && allOf(territory, isAsciiAlpha)) ||
                                 (territory.size() == 3 && allOf(territory, isAsciiDigit));

  std::string tag;
  std::transform(languagePart.begin(), languagePart.end(), std::back_inserter(tag), lowerAscii);
  const auto meaning = std::find_if(kModifiers.begin(), kModifiers.end(),
                                    [&](const auto& m) { return m.modifier == modifier; });
  // BCP 47 fixes the order of the parts as language, script, region, variant, so the modifier's
  // script goes in before the region and its variant after it.
  if (meaning != kModifiers.end() && !meaning->script.empty()) {
    tag += '-';
    tag += meaning->script;
  }
  if (territoryIsRegion) {
    tag += '-';
    std::transform(territory.begin(), territory.end(), std::back_inserter(tag), upperAscii);
  }
  if (meaning != kModifiers.end() && !meaning->variant.empty()) {
    tag += '-';
    tag += meaning->variant;
  }
  return tag;
}

LocaleEnvironment LocaleEnvironment::fromProcess() {
  return {environmentValue("LANGUAGE"), environmentValue("LC_ALL"), environmentValue("LC_MESSAGES"),
          environmentValue("LANG")};
}

// With LANGUAGE "de:en:de" and LANG "de_DE.UTF-8" the result is "de", "en", "de-DE": whole tags
// are compared, so the repeated "de" is dropped but "de-DE" stays.
std::vector<std::string> LocaleEnvironment::preferredLanguageTags() const {
  std::vector<std::string> tags;
  const auto add = [&tags](std::string_view locale) {
    auto tag = languageTagFromPosixLocale(locale);
    if (tag && std::find(tags.begin(), tags.end(), *tag) == tags.end()) {
      tags.push_back(std::move(*tag));
    }
  };
  if (language) {
    std::string_view rest = *language;
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      // For the last entry colon is npos, and substr then takes all that is left. An empty entry,
      // as in "de::en", adds nothing.
      add(rest.substr(0, colon));
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
  }
  // Every variable that is set contributes, not just the first, so the later ones serve as further
  // fallbacks.
  for (const auto* single : {&lcAll, &lcMessages, &lang}) {
    if (*single) add(**single);
  }
  return tags;
}

}  // namespace tovrane
