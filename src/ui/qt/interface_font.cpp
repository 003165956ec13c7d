#include "ui/qt/interface_font.h"

#include <fontconfig/fontconfig.h>

#include <QApplication>
#include <QFont>
#include <QStringList>

#include "l10n/app_language_store.h"

namespace tovrane {
namespace {

// fontconfig's name of the language; null for languages not written in Han, kana or Hangul.
const char* cjkLanguageTag(AppLanguage language) {
  switch (language) {
    case AppLanguage::ja:
      return "ja";
    case AppLanguage::ko:
      return "ko";
    case AppLanguage::zh:
      return "zh-cn";
    case AppLanguage::zhHant:
      return "zh-tw";
    default:
      return nullptr;
  }
}

struct PatternDeleter {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

}  // namespace

std::optional<std::string> cjkFontFamily(AppLanguage language) {
  const char* tag = cjkLanguageTag(language);
  if (tag == nullptr) return std::nullopt;
  const auto* lang = reinterpret_cast<const FcChar8*>(tag);
  Pattern wanted(FcPatternCreate());
  FcPatternAddString(wanted.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
  FcPatternAddString(wanted.get(), FC_LANG, lang);
  if (FcConfigSubstitute(nullptr, wanted.get(), FcMatchPattern) == FcFalse) return std::nullopt;
  FcDefaultSubstitute(wanted.get());
  FcResult result = FcResultNoMatch;
  Pattern match(FcFontMatch(nullptr, wanted.get(), &result));
  if (!match || result != FcResultMatch) return std::nullopt;
  // With no font for the language fontconfig still answers, with its best Latin face.
  FcLangSet* covered = nullptr;
  if (FcPatternGetLangSet(match.get(), FC_LANG, 0, &covered) != FcResultMatch ||
      FcLangSetHasLang(covered, lang) != FcLangEqual) {
    return std::nullopt;
  }
  FcChar8* family = nullptr;
  if (FcPatternGetString(match.get(), FC_FAMILY, 0, &family) != FcResultMatch) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(family));
}

InterfaceFont::InterfaceFont(AppLanguageStore& languages)
    : languages_(languages), original_(std::make_unique<const QFont>(QApplication::font())) {
  // The observer hears the new choice, which may be "System"; the store resolves it.
  observer_ = languages_.addObserver([this](AppLanguage) { apply(); });
  apply();
}

InterfaceFont::~InterfaceFont() {
  languages_.removeObserver(observer_);
  QApplication::setFont(*original_);
}

void InterfaceFont::apply() {
  QFont font = *original_;
  if (const auto family = cjkFontFamily(languages_.resolved())) {
    // The CJK family first, so the Latin letters and digits in those texts come from it too; the
    // original families stay behind it for any character it lacks.
    QStringList families = original_->families();
    if (families.isEmpty()) families << original_->family();
    families.prepend(QString::fromStdString(*family));
    font.setFamilies(families);
  }
  // Each change lays out every open window again.
  if (font.families() == QApplication::font().families() &&
      font.family() == QApplication::font().family()) {
    return;
  }
  QApplication::setFont(font);
}

}  // namespace tovrane
