#pragma once

#include <span>
#include <string_view>

namespace tovrane::l10n {

// The two translation tables every language folder holds.
enum class StringsTable { localizable, host };

// The folder of a table inside a language folder: <code>/Localizable/, <code>/Host/.
constexpr std::string_view tableFolderName(StringsTable table) {
  return table == StringsTable::host ? "Host" : "Localizable";
}

// The translation keys (source texts) one area shows to people. Each area keeps its texts in one
// such constant table; a test walks every table and checks each key has English and Hungarian
// entries with the same placeholders. An area's translations live in the file
// l10n/<code>/<table folder>/<area>.json.
struct TextTable {
  std::string_view area;
  StringsTable table;
  std::span<const std::string_view> keys;
};

}  // namespace tovrane::l10n
