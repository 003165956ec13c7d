#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovrane {

class Settings;

// The interface-language choices: following the system, then 75 languages, in picker order.
// Three cases differ from their codes: idn is "id", zhHant is "zh-Hant", isl is "is"; or_ is
// "or" (a C++ keyword).
// clang-format off
enum class AppLanguage : std::uint8_t {
  system, hu, en, de, fr, es, idn, zhHant, ca, hr, sk, sl, bg, lt, lv, et, ms, fil, bn, fa, ur,
  sr, ja, ko, pt, it, nl, tr, pl, ru, sv, da, nb, fi, cs, th, vi, zh, hi, ro, el, uk, ar, he, gu,
  kn, ml, mr, or_, pa, ta, te, ne, si, af, sq, be, bs, mk, hy, ka, az, gl, eu, isl, cy, ga, mt,
  kk, uz, mn, km, lo, my, am, sw,
};
// clang-format on

inline constexpr std::size_t kAppLanguageCount = 76;
inline constexpr std::string_view kAppLanguageSettingKey = "appLanguage.v1";

// All 76 choices in declaration order.
std::span<const AppLanguage> allAppLanguages();
// The code: "system", "hu", "zh-Hant", "id", "is", ...
std::string_view code(AppLanguage language);
// The case whose code equals text exactly (case-sensitive): "zh-hant" names no case.
std::optional<AppLanguage> appLanguageFromCode(std::string_view text);
// The language's name in itself; empty for the system choice (the picker translates "System").
std::string_view nativeName(AppLanguage language);

// The stored choice under "appLanguage.v1"; system when absent, not text, or unknown.
AppLanguage currentAppLanguage(const Settings& settings);
// An explicit choice wins; for the system choice the preferred languages are tried in order;
// English when none is offered.
AppLanguage resolveAppLanguage(AppLanguage choice, std::span<const std::string> preferred);
// The user's preferred languages from LANGUAGE (its entries in order), then LC_ALL, LC_MESSAGES
// and LANG, as BCP 47 tags ("zh_TW.UTF-8" becomes "zh-TW", "sr_RS@latin" becomes "sr-Latn-RS").
// "C" and "POSIX" name no language.
std::vector<std::string> systemPreferredLanguages();
// resolveAppLanguage(currentAppLanguage(settings), systemPreferredLanguages()).
AppLanguage resolvedAppLanguage(const Settings& settings);

}  // namespace tovrane
