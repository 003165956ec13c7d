#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "l10n/app_language.h"

class QFont;

namespace tovrane {

class AppLanguageStore;

// The font family the system prefers for the language's own Han, kana or Hangul text (fontconfig's
// choice for a sans-serif face in that language): Japanese, Chinese (simplified and traditional)
// and Korean only, and only when the family covers the language. Empty for every other language
// and when the system has no such font.
std::optional<std::string> cjkFontFamily(AppLanguage language);

// Keeps the application's font on the interface language's CJK family while the language is
// Japanese, Chinese or Korean, so every window shows its text in one font: left to Qt, kana and Han
// characters take their fallbacks by different rules (the Han one by the system's locale) and a
// heading could mix two fonts. Other languages get the application's font as it was. Open windows
// follow a change. Main thread only; one for the whole program.
class InterfaceFont {
 public:
  explicit InterfaceFont(AppLanguageStore& languages);
  ~InterfaceFont();
  InterfaceFont(const InterfaceFont&) = delete;
  InterfaceFont& operator=(const InterfaceFont&) = delete;

 private:
  void apply();

  AppLanguageStore& languages_;
  std::unique_ptr<const QFont> original_;
  std::uint64_t observer_ = 0;
};

}  // namespace tovrane
