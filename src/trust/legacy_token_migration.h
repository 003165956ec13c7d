#pragma once

#include <functional>
#include <string>

namespace tovrane {

class SecureStore;
class Settings;

// Where the migration reports a token it had to leave behind.
using MigrationReport = std::function<void(const std::string& line)>;
// One line on stderr: the migration runs before the host's event log exists.
void reportMigrationOnStderr(const std::string& line);

// Moves the bearer tokens that old versions kept in the settings ("pairToken", "hostToken" and
// the "hostTokens" dictionary) into the secure store, removing each key once its tokens are
// stored. The first failed save stops the migration and is thrown (SecureStore::Failure): the
// key being migrated stays, so the next start finishes the job. A "hostTokens" entry whose key
// makes an account name the store cannot hold is skipped with one reported line, because no
// later start could store it either.
void migrateLegacyTokens(SecureStore& store, Settings& settings,
                         const MigrationReport& report = reportMigrationOnStderr);

}  // namespace tovrane
