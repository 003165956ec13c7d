#pragma once

#include <string>
#include <string_view>

#include "l10n/app_language.h"

namespace tovrane {

// Whether the language is written right to left (Arabic, Persian, Hebrew, Urdu).
bool isRightToLeft(AppLanguage language);

// Data shown inside a translated text (a path, a name, a version, an address, an error's own
// words): in a right-to-left language it goes between FIRST STRONG ISOLATE (U+2068) and POP
// DIRECTIONAL ISOLATE (U+2069), so it keeps its own direction and "/tmp/x" does not read
// "tmp/x/". Unchanged in a left-to-right language.
std::string isolatedData(std::string_view data, AppLanguage language);

}  // namespace tovrane
