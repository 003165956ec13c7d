// A small private internet for the router tests: run-in-router-netns builds the namespaces around
// the test program (mac, router, isp, other); this fixture starts miniupnpd in the router and
// coturn in isp, and reads what the router forwards with tools nobody here wrote (nft, upnpc).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "base/file_descriptor.h"
#include "support/spawned_process.h"
#include "support/test_dirs.h"

namespace tovrane::test {

inline constexpr const char* kDescriptionURL = "http://192.168.77.1:5000/rootDesc.xml";
// The router's address on the internet side and the STUN server there.
inline constexpr const char* kRouterWANAddress = "100.128.0.9";
inline constexpr const char* kStunServer = "100.128.0.1:3478";

// What a shell command prints, stderr included.
std::string output(const std::string& command);
// Runs a shell command that must succeed.
void run(const std::string& command);

// The calling thread enters a namespace for the life of the object; sockets made meanwhile stay
// in it.
class InNamespace {
 public:
  explicit InNamespace(const std::string& name);
  ~InNamespace();

 private:
  FileDescriptor home_;
};

struct RouterSetup {
  bool natpmp = true;
  bool upnp = true;
  // miniupnpd's -1: only the first IGD version.
  bool igdVersion1 = false;
};

// coturn answers STUN in isp for the whole suite; each test starts its own router.
class RouterNetnsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  // Stops the router and drops its nft table, forwards included.
  void TearDown() override;

  // Loads the nft table, writes the config and waits until the router answers.
  void startRouter(RouterSetup setup);
  // The router's port forwards as nft lists them.
  static std::string forwards();
  // Whether the router forwards anything to `port` of the mac side.
  static bool forwardsTo(std::uint16_t port);
  // The UPnP mappings as upnpc lists them.
  static std::string upnpList();

  TempDir dir_;
  std::unique_ptr<SpawnedProcess> router_;

 private:
  static bool routerReady(const RouterSetup& setup);
  static bool stunAnswers();
  static SpawnedProcess* stun_;
};

}  // namespace tovrane::test
