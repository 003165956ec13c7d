#pragma once

#include <QString>
#include <string_view>

#include "l10n/app_language.h"
#include "ui/qt/plain_text_label.h"
#include "ui/ui_texts.h"

namespace tovrane {

// The interface text of the key in the language, for a widget.
inline QString panelText(std::string_view key, AppLanguage language) {
  return toQString(uiText(key, language));
}

}  // namespace tovrane
