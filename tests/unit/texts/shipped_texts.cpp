/*
 * Gives the text tests one view of the shipped translations: the areas' key tables, the languages
 * and the entries found for them. Entries are gathered by walking each area's keys and asking the
 * loaded translations for each one, so text in a file under an unknown key does not show up here.
 * The translations are loaded once, on first use, and shared by all callers, while the language
 * folders are looked up on disk at each call.
 */
#include "shipped_texts.h"

#include <algorithm>
#include <array>

#include "host/notices/notice_catalogue.h"
#include "l10n/status_texts.h"
#include "support/test_dirs.h"
#include "trust/nearby_texts.h"
#include "trust/trust_texts.h"
#include "ui/ui_texts.h"

namespace tovrane::test {
namespace {

// Longer names first, so that "Claude Code" goes before a shorter name could split it.
constexpr std::array<std::string_view, 11> kKeptNames{
    "Claude Code", "Tailscale", "Tovrane", "Spotify", "iPhone", "Codex",
    "Wi-Fi",       "ntfy",      "Mac",     "%@",      "%%",
};

}  // namespace

// The span points into a static array, so it stays valid after the return.
std::span<const l10n::TextTable* const> areaTables() {
  static const l10n::TextTable* const tables[] = {
      &statusTexts(), &noticeTexts(), &trust_texts::table(), &uiTexts(), &nearby_text::table(),
  };
  return tables;
}

std::span<const AppLanguage> requiredLanguages() {
  static const std::vector<AppLanguage> languages = [] {
    std::vector<AppLanguage> all;
    for (AppLanguage language : allAppLanguages()) {
      // The system entry is a choice in the picker that resolves to another language, so it has no
      // translations of its own.
      if (language != AppLanguage::system) all.push_back(language);
    }
    return all;
  }();
  return languages;
}

std::vector<AppLanguage> languagesPresent() {
  std::vector<AppLanguage> present;
  for (AppLanguage language : allAppLanguages()) {
    if (language == AppLanguage::system) continue;
    // A folder is enough to count as present, even when it holds no entries.
    if (std::filesystem::is_directory(translationsRoot() / "l10n" / std::string(code(language)))) {
      present.push_back(language);
    }
  }
  return present;
}

std::filesystem::path translationsRoot() { return sourceDir() / "resources"; }

const Translations& shippedTranslations() {
  static const Translations translations(translationsRoot());
  return translations;
}

std::filesystem::path areaFile(const l10n::TextTable& table, AppLanguage language) {
  return translationsRoot() / "l10n" / std::string(code(language)) /
         std::string(l10n::tableFolderName(table.table)) / (std::string(table.area) + ".json");
}

std::vector<ShippedEntry> shippedEntries(AppLanguage language) {
  std::vector<ShippedEntry> entries;
  for (const l10n::TextTable* table : areaTables()) {
    for (std::string_view key : table->keys) {
      // Missing keys are left out, so that tests on entries do not judge whatever lookup() returns
      // for them. Completeness is tested separately through hasEntry().
      if (!shippedTranslations().hasEntry(table->table, key, language)) continue;
      // The entry owns its text but only refers to the table and the key, which must outlive it.
      entries.push_back(
          {*table, key, language, shippedTranslations().lookup(table->table, key, language)});
    }
  }
  return entries;
}

void forEachShippedEntry(const std::function<void(const ShippedEntry&)>& visit) {
  for (AppLanguage language : languagesPresent()) {
    for (const ShippedEntry& entry : shippedEntries(language)) visit(entry);
  }
}

std::string withoutNames(std::string_view text) {
  std::string rest(text);
  for (std::string_view name : kKeptNames) {
    // The search goes on from the place of the removal, so repeated names all go. Matching is
    // case-sensitive and ignores word limits: "MacBook %@" becomes "Book ", with the space kept.
    for (auto at = rest.find(name); at != std::string::npos; at = rest.find(name, at)) {
      rest.erase(at, name.size());
    }
  }
  return rest;
}

}  // namespace tovrane::test
