#pragma once

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "l10n/app_language.h"
#include "l10n/text_table.h"

namespace tovrane {

// The translation tables under one resources folder: <root>/l10n/<code>/<Table>/<area>.json,
// where <Table> is "Localizable" (the default table) or "Host" and each file is a JSON object
// from source text to translation; the files of one table folder are merged. A language's files
// are read once, on its first lookup, so a process that shows one language reads that one and
// English. Lookups may run on any thread. A missing folder, table or key never fails: chosen
// language, then English, then the key itself.
class Translations {
 public:
  explicit Translations(const std::filesystem::path& resourcesRoot);
  ~Translations();
  Translations(const Translations&) = delete;
  Translations& operator=(const Translations&) = delete;

  std::string lookup(l10n::StringsTable table, std::string_view key, AppLanguage language) const;
  bool hasEntry(l10n::StringsTable table, std::string_view key, AppLanguage language) const;

  // What was wrong with the files (unreadable or malformed files, non-text entries, keys given
  // twice, stray folders), after reading every language not read yet; each problem was also
  // reported on stderr when it was found.
  const std::vector<std::string>& problems() const;

  // The process-wide tables, loaded on first use from resourcesDirectory().
  static const Translations& shared();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The application's resources folder: $TOVRANE_RESOURCES_DIR when set and not empty, else the
// folder the build recorded.
std::filesystem::path resourcesDirectory();

// Lookups in the shared tables: the default table, and the "Host" table.
std::string localized(std::string_view key, AppLanguage language);
std::string localizedHostString(std::string_view key, AppLanguage language);
// The host's status line in the given language (prefixed error texts and the whole texts).
std::string localizedStatusText(std::string_view status, AppLanguage language);

// Replaces each "%@" with the next argument (empty text once they run out) and "%%" with "%";
// any other "%" stays as it is.
std::string formatPlaceholders(std::string_view format, std::span<const std::string> arguments);
// The number of "%@" placeholders in a format ("%%" is a literal percent sign).
std::size_t placeholderCount(std::string_view format);

}  // namespace tovrane
