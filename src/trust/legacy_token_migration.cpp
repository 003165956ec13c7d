/*
 * Moves tokens that older settings keys hold as plain values into the secure store. Each setting
 * is removed only after its saves are done, so an interrupted run can be repeated, and once the
 * keys are gone a further run finds nothing to do.
 */
#include "trust/legacy_token_migration.h"

#include <cstdio>
#include <string>

#include "platform/secret_store.h"
#include "platform/settings.h"
#include "trust/secure_store.h"

namespace tovrane {

namespace {

void migrateSingleToken(SecureStore& store, Settings& settings, std::string_view key,
                        std::string_view account) {
  const std::optional<std::string> token = settings.stringValue(key);
  if (!token) return;
  // Saved before the setting is removed: if the save throws, the token is still in the settings.
  store.save(*token, account);
  settings.remove(key);
}

void migrateTokenDictionary(SecureStore& store, Settings& settings, const MigrationReport& report) {
  constexpr std::string_view kKey = "hostTokens";
  const std::optional<nlohmann::json> tokens = settings.value(kKey);
  if (!tokens || !tokens->is_object()) return;
  // All or nothing: a dictionary with any value that is not text stays as it is.
  for (const auto& entry : tokens->items()) {
    if (!entry.value().is_string()) return;
  }
  for (const auto& entry : tokens->items()) {
    const std::string account = "legacy-token." + entry.key();
    try {
      store.save(entry.value().get_ref<const std::string&>(), account);
    } catch (const SecureStore::Failure& failure) {
      // Only a refused account name is skipped; another failure leaves the dictionary whole for
      // the next run.
      if (failure.status() != secret_status::kParam) throw;
      report("legacy token of \"hostTokens\" skipped: its key (" +
             std::to_string(entry.key().size()) + " bytes) makes no account name the store holds");
    }
  }
  settings.remove(kKey);
}

}  // namespace

void reportMigrationOnStderr(const std::string& line) {
  std::fprintf(stderr, "tovrane: %s\n", line.c_str());
}

void migrateLegacyTokens(SecureStore& store, Settings& settings, const MigrationReport& report) {
  migrateSingleToken(store, settings, "pairToken", "legacy-host-token");
  migrateSingleToken(store, settings, "hostToken", "legacy-token.default");
  // A "default" entry here shares the account "legacy-token.default" with "hostToken", and is
  // saved after it.
  migrateTokenDictionary(store, settings, report);
}

}  // namespace tovrane
