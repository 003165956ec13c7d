#pragma once

#include <Qt>
#include <cstdint>

#include "l10n/app_language.h"

namespace tovrane {

class AppLanguageStore;

// The direction the language is written in: right to left for Arabic, Persian, Hebrew and Urdu.
Qt::LayoutDirection layoutDirectionOf(AppLanguage language);

// Keeps the application's layout direction on the interface language's, so the panel, its
// alerts, the status menu and the pairing window mirror for right-to-left languages, also while
// they are open. Main thread only; one for the whole program.
class InterfaceDirection {
 public:
  explicit InterfaceDirection(AppLanguageStore& languages);
  ~InterfaceDirection();
  InterfaceDirection(const InterfaceDirection&) = delete;
  InterfaceDirection& operator=(const InterfaceDirection&) = delete;

 private:
  void apply();

  AppLanguageStore& languages_;
  std::uint64_t observer_ = 0;
};

}  // namespace tovrane
