/*
 * Prepares paired-device state before a test: one function authorizes a device through a temporary
 * registry over the caller's secrets, and a class redirects the home variables to a temporary
 * folder.
 */
#include "support/seeded_device.h"

#include <utility>

#include "base/clock.h"
#include "base/random.h"
#include "trust/device_registry.h"
#include "trust/secure_store.h"

namespace tovrane::test {

SeededDevice seedPairedDevice(SecretStore& secrets, std::string id, std::string name) {
  SecureStore store(secrets);
  DeviceRegistry registry(store, SystemRandom::shared(), SystemClock::shared());
  // Passes id and name before the return statement moves them away.
  std::string token = registry.authorize(id, name);
  return {.id = std::move(id), .name = std::move(name), .token = std::move(token)};
}

SeededHome::SeededHome()
    : homeVariable_("HOME", home_.path().string()),
      dataVariable_("XDG_DATA_HOME", (home_.path() / ".local" / "share").string()),
      configVariable_("XDG_CONFIG_HOME", (home_.path() / ".config").string()) {}

}  // namespace tovrane::test
