/*
 * Takes the layout direction from the resolved language's locale and sets it on the whole
 * application, at construction and after each change the store reports.
 */
#include "ui/qt/interface_direction.h"

#include <QGuiApplication>
#include <QLocale>
#include <QString>

#include "l10n/app_language_store.h"

namespace tovrane {

Qt::LayoutDirection layoutDirectionOf(AppLanguage language) {
  if (language == AppLanguage::system) return Qt::LeftToRight;
  const std::string_view tag = code(language);
  return QLocale(QString::fromUtf8(tag.data(), static_cast<qsizetype>(tag.size()))).textDirection();
}

InterfaceDirection::InterfaceDirection(AppLanguageStore& languages) : languages_(languages) {
  // The observer hears the new choice, which may be "System"; the store resolves it.
  observer_ = languages_.addObserver([this](AppLanguage) { apply(); });
  apply();
}

// The observer captures this, so it must not outlive the object.
InterfaceDirection::~InterfaceDirection() { languages_.removeObserver(observer_); }

void InterfaceDirection::apply() {
  QGuiApplication::setLayoutDirection(layoutDirectionOf(languages_.resolved()));
}

}  // namespace tovrane
