/*
 * Holds the table of interface languages and decides which one to show. Codes, native names and
 * the list of choices come from that one table, which is indexed by enum value. Resolving starts
 * from the stored choice; if that is the system choice, each preferred identifier of the user is
 * reduced to an offered language, and the first match wins.
 */
#include "l10n/app_language.h"

#include <algorithm>
#include <array>

#include "l10n/locale_environment.h"
#include "platform/settings.h"

namespace tovrane {
namespace {

// One table row. The code is the exact text that is stored and looked up, so changing one makes
// choices already stored under it unknown, and they fall back to system.
struct LanguageInfo {
  AppLanguage language;
  std::string_view code;
  std::string_view nativeName;
};

using enum AppLanguage;

// Declaration order; the index of each row is its enum value.
constexpr std::array<LanguageInfo, kAppLanguageCount> kLanguages{{
    {system, "system", ""},
    {hu, "hu", "Magyar"},
    {en, "en", "English"},
    {de, "de", "Deutsch"},
    {fr, "fr", "Français"},
    {es, "es", "Español"},
    {idn, "id", "Bahasa Indonesia"},
    {zhHant, "zh-Hant", "繁體中文"},
    {ca, "ca", "Català"},
    {hr, "hr", "Hrvatski"},
    {sk, "sk", "Slovenčina"},
    {sl, "sl", "Slovenščina"},
    {bg, "bg", "Български"},
    {lt, "lt", "Lietuvių"},
    {lv, "lv", "Latviešu"},
    {et, "et", "Eesti"},
    {ms, "ms", "Bahasa Melayu"},
    {fil, "fil", "Filipino"},
    {bn, "bn", "বাংলা"},
    {fa, "fa", "فارسی"},
    {ur, "ur", "اردو"},
    {sr, "sr", "Српски"},
    {ja, "ja", "日本語"},
    {ko, "ko", "한국어"},
    {pt, "pt", "Português"},
    {it, "it", "Italiano"},
    {nl, "nl", "Nederlands"},
    {tr, "tr", "Türkçe"},
    {pl, "pl", "Polski"},
    {ru, "ru", "Русский"},
    {sv, "sv", "Svenska"},
    {da, "da", "Dansk"},
    {nb, "nb", "Norsk bokmål"},
    {fi, "fi", "Suomi"},
    {cs, "cs", "Čeština"},
    {th, "th", "ไทย"},
    {vi, "vi", "Tiếng Việt"},
    {zh, "zh", "简体中文"},
    {hi, "hi", "हिन्दी"},
    {ro, "ro", "Română"},
    {el, "el", "Ελληνικά"},
    {uk, "uk", "Українська"},
    {ar, "ar", "العربية"},
    {he, "he", "עברית"},
    {gu, "gu", "ગુજરાતી"},
    {kn, "kn", "ಕನ್ನಡ"},
    {ml, "ml", "മലയാളം"},
    {mr, "mr", "मराठी"},
    {or_, "or", "ଓଡ଼ିଆ"},
    {pa, "pa", "ਪੰਜਾਬੀ"},
    {ta, "ta", "தமிழ்"},
    {te, "te", "తెలుగు"},
    {ne, "ne", "नेपाली"},
    {si, "si", "සිංහල"},
    {af, "af", "Afrikaans"},
    {sq, "sq", "Shqip"},
    {be, "be", "Беларуская"},
    {bs, "bs", "Bosanski"},
    {mk, "mk", "Македонски"},
    {hy, "hy", "Հայերեն"},
    {ka, "ka", "ქართული"},
    {az, "az", "Azərbaycanca"},
    {gl, "gl", "Galego"},
    {eu, "eu", "Euskara"},
    {isl, "is", "Íslenska"},
    {cy, "cy", "Cymraeg"},
    {ga, "ga", "Gaeilge"},
    {mt, "mt", "Malti"},
    {kk, "kk", "Қазақша"},
    {uz, "uz", "Oʻzbekcha"},
    {mn, "mn", "Монгол"},
    {km, "km", "ខ្មែរ"},
    {lo, "lo", "ລາວ"},
    {my, "my", "မြန်မာ"},
    {am, "am", "አማርኛ"},
    {sw, "sw", "Kiswahili"},
}};

// Guards the direct indexing in code() and nativeName(): a row out of place would give a language
// another one's code and name.
constexpr bool rowsFollowDeclarationOrder() {
  for (std::size_t i = 0; i < kLanguages.size(); ++i) {
    if (static_cast<std::size_t>(kLanguages[i].language) != i) return false;
  }
  return true;
}
// Also catches a missing row: the array would end in a zeroed row, whose language is system, at an
// index other than 0.
static_assert(rowsFollowDeclarationOrder());
// Ties the count to the enum: sw is the last case with value 75, and 75 + 1 is 76. A new language
// has to be added to the enum, the count and the table together.
static_assert(static_cast<std::size_t>(sw) + 1 == kAppLanguageCount);

// Built at compile time with static storage, so the span from allAppLanguages() stays valid for
// the whole run.
constexpr std::array<AppLanguage, kAppLanguageCount> kAllLanguages = [] {
  std::array<AppLanguage, kAppLanguageCount> all{};
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = kLanguages[i].language;
  return all;
}();

// System language codes that name a choice under another code.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kCodeAliases{{
    {"no", "nb"},
    {"nn", "nb"},
    {"iw", "he"},
    {"in", "id"},
    {"tl", "fil"},
}};

// Traditional Chinese is chosen by script or region, before the language code is looked at.
constexpr std::array<std::string_view, 4> kTraditionalChinesePrefixes{"zh-hant", "zh-tw", "zh-hk",
                                                                      "zh-mo"};

// Changes only A to Z, whatever the process locale; the bytes of other characters pass through
// untouched.
std::string asciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// The first non-empty piece of an identifier, with "_" read as "-".
std::string_view primaryLanguagePiece(std::string_view identifier) {
  const auto isSeparator = [](char c) { return c == '-' || c == '_'; };
  const auto begin = std::find_if_not(identifier.begin(), identifier.end(), isSeparator);
  // "sr-Latn-RS" gives "sr" and "_en" gives "en"; an empty text or one of separators alone gives
  // an empty piece, which matches no code.
  const auto end = std::find_if(begin, identifier.end(), isSeparator);
  return {begin, end};
}

// Maps one system identifier to a language of the table, or to nothing. "zh-TW" gives zhHant by
// its prefix, "zh-CN" is cut to "zh", "nn-NO" is cut to "nn" and becomes "nb" through the alias,
// and "pt-BR" gives pt.
std::optional<AppLanguage> offeredLanguage(std::string_view identifier) {
  const std::string lower = asciiLower(identifier);
  // Has to come before the cut to the first piece, which would turn "zh-TW" into "zh", the
  // Simplified Chinese row.
  for (std::string_view prefix : kTraditionalChinesePrefixes) {
    if (lower.starts_with(prefix)) return zhHant;
  }
  // Lower case is needed because appLanguageFromCode() compares exactly: "DE" would match no row.
  std::string piece = asciiLower(primaryLanguagePiece(identifier));
  for (const auto& [alias, target] : kCodeAliases) {
    if (piece == alias) {
      piece = target;
      break;
    }
  }
  const auto language = appLanguageFromCode(piece);
  // "system" is a code in the table too, but as a preferred language it would resolve to no actual
  // language, so it is refused.
  if (language && *language != system) return language;
  return std::nullopt;
}

}  // namespace

std::span<const AppLanguage> allAppLanguages() { return kAllLanguages; }

// Indexes without a check, so the value must be a declared case, not a number cast to the enum.
std::string_view code(AppLanguage language) {
  return kLanguages[static_cast<std::size_t>(language)].code;
}

std::optional<AppLanguage> appLanguageFromCode(std::string_view text) {
  // No row has an empty code, so an empty text finds nothing; currentAppLanguage() relies on that
  // when no choice is stored.
  for (const LanguageInfo& info : kLanguages) {
    if (info.code == text) return info.language;
  }
  return std::nullopt;
}

std::string_view nativeName(AppLanguage language) {
  return kLanguages[static_cast<std::size_t>(language)].nativeName;
}

AppLanguage currentAppLanguage(const Settings& settings) {
  const auto stored = settings.stringValue(kAppLanguageSettingKey);
  return appLanguageFromCode(stored.value_or("")).value_or(system);
}

// The result is never system. With the system choice and the list "xx", "pt-BR", "en", the first
// entry matches no row and the second gives pt, so "en" is not reached.
AppLanguage resolveAppLanguage(AppLanguage choice, std::span<const std::string> preferred) {
  if (choice != system) return choice;
  for (const std::string& identifier : preferred) {
    if (const auto language = offeredLanguage(identifier)) return *language;
  }
  return en;
}

std::vector<std::string> systemPreferredLanguages() {
  return LocaleEnvironment::fromProcess().preferredLanguageTags();
}

AppLanguage resolvedAppLanguage(const Settings& settings) {
  return resolveAppLanguage(currentAppLanguage(settings), systemPreferredLanguages());
}

}  // namespace tovrane
