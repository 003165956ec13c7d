#pragma once

namespace tovrane {

class SecureStore;
class Settings;

// Moves the bearer tokens that old versions kept in the settings ("pairToken", "hostToken" and
// the "hostTokens" dictionary) into the secure store, removing each key once its tokens are
// stored. The first failed save stops the migration and is thrown (SecureStore::Failure): the
// key being migrated stays, so the next start finishes the job.
void migrateLegacyTokens(SecureStore& store, Settings& settings);

}  // namespace tovrane
