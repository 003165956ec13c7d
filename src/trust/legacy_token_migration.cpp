#include "trust/legacy_token_migration.h"

#include <string>

#include "platform/settings.h"
#include "trust/secure_store.h"

namespace tovrane {

namespace {

void migrateSingleToken(SecureStore& store, Settings& settings, std::string_view key,
                        std::string_view account) {
  const std::optional<std::string> token = settings.stringValue(key);
  if (!token) return;
  store.save(*token, account);
  settings.remove(key);
}

void migrateTokenDictionary(SecureStore& store, Settings& settings) {
  constexpr std::string_view kKey = "hostTokens";
  const std::optional<nlohmann::json> tokens = settings.value(kKey);
  if (!tokens || !tokens->is_object()) return;
  // All or nothing: a dictionary with any value that is not text stays as it is.
  for (const auto& entry : tokens->items()) {
    if (!entry.value().is_string()) return;
  }
  for (const auto& entry : tokens->items()) {
    store.save(entry.value().get_ref<const std::string&>(), "legacy-token." + entry.key());
  }
  settings.remove(kKey);
}

}  // namespace

void migrateLegacyTokens(SecureStore& store, Settings& settings) {
  migrateSingleToken(store, settings, "pairToken", "legacy-host-token");
  migrateSingleToken(store, settings, "hostToken", "legacy-token.default");
  migrateTokenDictionary(store, settings);
}

}  // namespace tovrane
