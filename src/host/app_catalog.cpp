#include "host/app_catalog.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "control/bundle_identifier.h"
#include "host/display_name.h"

namespace tovrane {

namespace {

struct SortKey {
  std::string key;  // the collation key of the name
  InstalledApp app;
};

// The ICU collation key of a name in the default locale, case ignored (secondary strength keeps
// accents apart but not letter case).
std::string collationKey(icu::Collator* collator, const std::string& name) {
  if (collator == nullptr) return name;
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(name);
  const int32_t size = collator->getSortKey(text, nullptr, 0);
  std::string key(static_cast<std::size_t>(size), '\0');
  collator->getSortKey(text, reinterpret_cast<uint8_t*>(key.data()), size);
  return key;
}

}  // namespace

std::vector<InstalledApp> AppCatalog::sanitized(const std::vector<InstalledApp>& apps) {
  UErrorCode status = U_ZERO_ERROR;
  // The C locale maps to en_US_POSIX, whose collation puts every capital before every small
  // letter; the root collation is what a user without a language setting expects.
  icu::Locale locale;
  if (std::string_view(locale.getVariant()) == "POSIX") locale = icu::Locale::getRoot();
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
  if (U_FAILURE(status)) collator.reset();
  if (collator) collator->setStrength(icu::Collator::SECONDARY);

  std::set<std::string> seen;
  std::vector<SortKey> kept;
  for (const auto& app : apps) {
    std::string name = cleanDisplayName(app.name);
    if (name.empty() || !isValidBundleID(app.id) || !seen.insert(app.id).second) continue;
    std::string key = collationKey(collator.get(), name);
    kept.push_back({std::move(key), {std::move(name), app.id}});
  }
  std::sort(kept.begin(), kept.end(), [](const SortKey& a, const SortKey& b) {
    return a.key != b.key ? a.key < b.key : a.app.id < b.app.id;
  });
  std::vector<InstalledApp> result;
  for (auto& entry : kept) {
    if (result.size() == kMaxApps) break;
    result.push_back(std::move(entry.app));
  }
  return result;
}

nlohmann::json AppCatalog::appListMessage(const std::vector<InstalledApp>& apps) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& app : sanitized(apps)) list.push_back({{"name", app.name}, {"id", app.id}});
  return {{"type", "appList"}, {"apps", std::move(list)}};
}

}  // namespace tovrane
