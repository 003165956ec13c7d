#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "l10n/app_language.h"
#include "l10n/text_table.h"
#include "l10n/translations.h"

namespace tovrane::test {

// Every area's text table. An area that adds one lists it in shipped_texts.cpp.
std::span<const l10n::TextTable* const> areaTables();

// The languages every key must have: all that the picker offers. A new key lands with an entry in
// each of them.
std::span<const AppLanguage> requiredLanguages();
// The languages that have a folder under resources/l10n.
std::vector<AppLanguage> languagesPresent();

std::filesystem::path translationsRoot();
const Translations& shippedTranslations();
std::filesystem::path areaFile(const l10n::TextTable& table, AppLanguage language);

// One translation: an area's key and its entry in one language.
struct ShippedEntry {
  const l10n::TextTable& table;
  std::string_view key;
  AppLanguage language;
  std::string text;
};
// Every entry of every language present, language by language.
void forEachShippedEntry(const std::function<void(const ShippedEntry&)>& visit);
// The entries of one language.
std::vector<ShippedEntry> shippedEntries(AppLanguage language);

// The text with the names every language keeps (Tovrane, Mac, ...) and placeholders removed.
std::string withoutNames(std::string_view text);

}  // namespace tovrane::test
