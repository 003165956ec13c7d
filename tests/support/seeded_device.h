#pragma once

#include <string>

#include "support/test_dirs.h"

namespace tovrane {
class SecretStore;
}

namespace tovrane::test {

// A phone paired with the host before the test starts, so that end-to-end tests authenticate
// with "hello" without running a pairing.
struct SeededDevice {
  std::string id;
  std::string name;
  std::string token;  // the bearer token only the phone keeps
};

// Pairs a test phone in the device registry that a host reading `secrets` loads.
SeededDevice seedPairedDevice(SecretStore& secrets,
                              std::string id = "5E3D1C2B-0A9F-4E8D-B7C6-A5F4E3D2C1B0",
                              std::string name = "Teszt telefon");

// A temporary HOME (with XDG_DATA_HOME and XDG_CONFIG_HOME inside it) for the life of the
// object, so a FileSecretStore made afterwards keeps its secrets there, not in the user's home.
class SeededHome {
 public:
  SeededHome();
  const std::filesystem::path& path() const { return home_.path(); }

 private:
  TempDir home_;
  ScopedEnv homeVariable_;
  ScopedEnv dataVariable_;
  ScopedEnv configVariable_;
};

}  // namespace tovrane::test
