/*
 * Loads translation files on demand and answers lookups from memory. A lookup picks a language's
 * tables, reading that language's folder first if nobody has, and falls back to English and then
 * to the key. Problems met while reading are collected instead of thrown, and asking for them
 * forces the remaining languages to be read. The format helpers at the end share one scanner, so
 * replacing and counting placeholders agree on what a placeholder is.
 */
#include "l10n/translations.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "base/atomic_file.h"
#include "l10n/status_texts.h"

#ifndef TOVRANE_DEFAULT_RESOURCES_DIR
#error "TOVRANE_DEFAULT_RESOURCES_DIR must name the resources folder"
#endif

namespace tovrane {
namespace {

namespace fs = std::filesystem;
using l10n::StringsTable;

// Must keep the order of the enumerators, because index() turns a table into its position in
// arrays of this size.
constexpr std::array<StringsTable, 2> kTables{StringsTable::localizable, StringsTable::host};

std::size_t index(StringsTable table) { return static_cast<std::size_t>(table); }
std::size_t index(AppLanguage language) { return static_cast<std::size_t>(language); }

// The entries of a folder, sorted by name so that loading (and "first one wins") does not depend
// on the order the file system lists them in.
std::vector<fs::directory_entry> sortedEntries(const fs::path& folder, std::error_code& error) {
  std::vector<fs::directory_entry> entries;
  // If the folder cannot be opened, the iterator equals end and the result is empty. If a later
  // step fails, the entries gathered so far are still returned, with the error set.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    entries.push_back(*it);
  }
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  return entries;
}

// Scans a format: literal runs go to onText, each "%@" to onPlaceholder; "%%" is a literal "%".
template <typename OnText, typename OnPlaceholder>
void scanFormat(std::string_view format, OnText onText, OnPlaceholder onPlaceholder) {
  // Start of the literal text not yet handed on. For "50%% of %@" the calls are text "50", text
  // "%", text " of ", one placeholder, then an empty text.
  std::size_t runStart = 0;
  std::size_t i = 0;
  // Two characters are needed for a marker, so a single "%" at the very end stays in the last run.
  // Writing i + 1 on the left also keeps an empty format from wrapping below zero.
  while (i + 1 < format.size()) {
    const char next = format[i + 1];
    if (format[i] != '%' || (next != '%' && next != '@')) {
      ++i;
      continue;
    }
    onText(format.substr(runStart, i - runStart));
    if (next == '%') {
      onText("%");
    } else {
      onPlaceholder();
    }
    i += 2;
    runStart = i;
  }
  onText(format.substr(runStart));
}

}  // namespace

// The state behind the const interface: lookups are const for callers, yet fill these tables
// through the pointer.
struct Translations::Impl {
  // Together with equal_to<>, lets find() and contains() take a string_view without building a
  // string for each lookup.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };
  using Table = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;
  // A language's tables are read on its first lookup: the interface shows one language (with
  // English behind it), and reading all 75 took most of the start-up's CPU.
  struct LanguageTables {
    // Guards both tables of the language. It can be neither copied nor moved, so the tables stay
    // in a fixed array.
    std::once_flag read;
    std::array<Table, kTables.size()> tables;
  };

  explicit Impl(fs::path root) : l10nFolder(std::move(root) / "l10n") {}

  const fs::path l10nFolder;
  std::array<LanguageTables, kAppLanguageCount> languages;
  std::once_flag everyLanguageRead;
  // Two languages can be read on different threads at once, and both may append problems.
  std::mutex problemsLock;
  std::vector<std::string> problems;

  const Table& table(AppLanguage language, StringsTable table) {
    LanguageTables& target = languages[index(language)];
    // The system choice has no folder of its own.
    if (language != AppLanguage::system) {
      // Threads asking for the same language wait here until the reading is done. The tables do
      // not change after that, so searching them needs no lock.
      std::call_once(target.read, [&] { readLanguage(language, target); });
    }
    return target.tables[index(table)];
  }

  void report(std::string problem) {
    std::cerr << "tovrane: translations: " << problem << '\n';
    const std::lock_guard lock(problemsLock);
    problems.push_back(std::move(problem));
  }

  // Reads the languages not read yet and names the folders that belong to no language.
  void readEveryLanguage() {
    std::error_code error;
    const auto entries = sortedEntries(l10nFolder, error);
    if (error) {
      report("cannot read " + l10nFolder.string() + ": " + error.message());
      return;
    }
    for (const auto& entry : entries) {
      const auto language = appLanguageFromCode(entry.path().filename().string());
      if (!language || *language == AppLanguage::system || !entry.is_directory(error)) {
        report(entry.path().string() + " is not the folder of an interface language");
        continue;
      }
      // Naming one table is enough, as both are read together. Going through table() skips
      // languages a lookup has already read, so their problems are not reported twice.
      table(*language, StringsTable::localizable);
    }
  }

  void readLanguage(AppLanguage language, LanguageTables& target) {
    const fs::path folder = l10nFolder / std::string(code(language));
    std::error_code error;
    const auto entries = sortedEntries(folder, error);
    // A language without a folder falls back to English, as a missing key does.
    if (error == std::errc::no_such_file_or_directory) return;
    // Reported without returning: whatever was listed before the error is still loaded.
    if (error) report("cannot read " + folder.string() + ": " + error.message());
    for (const auto& entry : entries) {
      const auto name = entry.path().filename().string();
      const auto table = std::find_if(kTables.begin(), kTables.end(), [&](StringsTable t) {
        return l10n::tableFolderName(t) == name;
      });
      if (table == kTables.end() || !entry.is_directory(error)) {
        report(entry.path().string() + " is not a translation table folder");
        continue;
      }
      loadTable(entry.path(), target.tables[index(*table)]);
    }
  }

  void loadTable(const fs::path& folder, Table& target) {
    std::error_code error;
    const auto entries = sortedEntries(folder, error);
    if (error) report("cannot read " + folder.string() + ": " + error.message());
    // Which file gave each key, to name both files when a key comes twice.
    std::unordered_map<std::string, fs::path> origins;
    for (const auto& entry : entries) {
      if (entry.path().extension() != ".json" || !entry.is_regular_file(error)) {
        report(entry.path().string() + " is not a translation file (*.json)");
        continue;
      }
      const auto object = readObject(entry.path());
      if (!object) continue;
      for (const auto& [key, value] : object->items()) {
        if (!value.is_string()) {
          report(entry.path().string() + ": the entry \"" + key + "\" is not text; skipped");
          continue;
        }
        // The first file in name order wins: if a.json and b.json both hold "Save", the entry in
        // b.json is reported and dropped. try_emplace leaves the existing origin alone and returns
        // it, which is how the message can name both files.
        const auto [origin, added] = origins.try_emplace(key, entry.path());
        if (!added) {
          report(entry.path().string() + ": \"" + key + "\" is already in " +
                 origin->second.string() + "; keeping that one");
          continue;
        }
        target.emplace(key, value.get<std::string>());
      }
    }
  }

  std::optional<nlohmann::json> readObject(const fs::path& file) {
    std::string text;
    // A returned error code converts to true on failure.
    if (readWholeFile(file, text)) {
      report("cannot read " + file.string());
      return std::nullopt;
    }
    try {
      auto object = nlohmann::json::parse(text);
      if (object.is_object()) return object;
      report(file.string() + " is not a JSON object; skipped");
    } catch (const nlohmann::json::exception& e) {
      report(file.string() + " is not valid JSON (" + e.what() + "); skipped");
    }
    // Reached both for valid JSON that is not an object and for a parse error; the caller then
    // goes on with the next file.
    return std::nullopt;
  }
};

Translations::Translations(const fs::path& resourcesRoot)
    : impl_(std::make_unique<Impl>(resourcesRoot)) {}

// Defined here because unique_ptr needs the complete Impl to destroy it.
Translations::~Translations() = default;

std::string Translations::lookup(StringsTable table, std::string_view key,
                                 AppLanguage language) const {
  // The system choice has no folder, so its table is always empty and English answers.
  for (AppLanguage source : {language, AppLanguage::en}) {
    const Impl::Table& entries = impl_->table(source, table);
    if (const auto found = entries.find(key); found != entries.end()) return found->second;
  }
  return std::string(key);
}

// Looks in the given language alone, without the English fallback, so a gap in a translation shows
// up as false.
bool Translations::hasEntry(StringsTable table, std::string_view key, AppLanguage language) const {
  return impl_->table(language, table).contains(key);
}

const std::vector<std::string>& Translations::problems() const {
  // Runs once per object; files changed afterwards are not read again.
  std::call_once(impl_->everyLanguageRead, [this] { impl_->readEveryLanguage(); });
  return impl_->problems;
}

const Translations& Translations::shared() {
  // Created once even when several threads arrive together. The folder is therefore chosen at the
  // first call, and later changes to the environment variable do not move these tables.
  static const Translations translations(resourcesDirectory());
  return translations;
}

fs::path resourcesDirectory() {
  if (const char* dir = std::getenv("TOVRANE_RESOURCES_DIR"); dir != nullptr && *dir != '\0') {
    return dir;
  }
  return TOVRANE_DEFAULT_RESOURCES_DIR;
}

std::string localized(std::string_view key, AppLanguage language) {
  return Translations::shared().lookup(StringsTable::localizable, key, language);
}

std::string localizedHostString(std::string_view key, AppLanguage language) {
  return Translations::shared().lookup(StringsTable::host, key, language);
}

std::string localizedStatusText(std::string_view status, AppLanguage language) {
  return localizedStatusText(Translations::shared(), status, language);
}

std::string formatPlaceholders(std::string_view format, std::span<const std::string> arguments) {
  std::string result;
  result.reserve(format.size());
  std::size_t next = 0;
  // Arguments are appended as they are and never scanned again, so a "%@" inside one stays
  // literal. "%@ of %@" with the single argument "3" gives "3 of ".
  scanFormat(
      format, [&](std::string_view text) { result += text; },
      [&] {
        if (next < arguments.size()) result += arguments[next];
        ++next;
      });
  return result;
}

std::size_t placeholderCount(std::string_view format) {
  std::size_t count = 0;
  scanFormat(
      format, [](std::string_view) {}, [&] { ++count; });
  return count;
}

}  // namespace tovrane
