// The test phone that connects and says hello as a paired device, against the host over
// loopback TLS: a session when the device is paired, otherwise nothing and the step that failed.
#include <gtest/gtest.h>

#include <string>

#include "base/file_descriptor.h"
#include "support/loopback_listener.h"
#include "tls_host_fixture.h"

namespace tovrane::test {
namespace {

using GreetedPhoneTest = TlsHostFixture;

TEST_F(GreetedPhoneTest, APairedDeviceGetsASession) {
  startHost();
  std::string error;
  auto phone = greetedPhone(port, world->device, &error);
  ASSERT_NE(phone, nullptr) << error;
  EXPECT_EQ(phone->sessionID().size(), 36u);
  ASSERT_TRUE(phone->sendCommand({{"type", "ping"}, {"sentAt", 1.5}}));
  EXPECT_EQ(nextReply(*phone), (nlohmann::json{{"type", "pong"}, {"sentAt", 1.5}}));
}

TEST_F(GreetedPhoneTest, AFailureNamesItsStep) {
  startHost();
  const LoopbackListener refusing = bindOnLoopback();
  const FileDescriptor closesRefusing(refusing.fd);
  ASSERT_NE(refusing.fd, -1);
  SeededDevice stranger = world->device;
  stranger.id = "00000000-1111-4222-8333-444444444444";
  struct Case {
    const char* name;
    std::uint16_t port;
    SeededDevice device;
    std::string expected;
  };
  const Case cases[] = {
      {"nothing listens", refusing.port, world->device,
       "cannot connect to port " + std::to_string(refusing.port) + ": Connection refused"},
      {"an unpaired device", port, stranger,
       "no \"ready\" to \"hello\" as " + stranger.id + ": the host ended the connection"},
  };
  for (const Case& row : cases) {
    std::string error;
    EXPECT_EQ(greetedPhone(row.port, row.device, &error), nullptr) << row.name;
    EXPECT_EQ(error, row.expected) << row.name;
  }
}

}  // namespace
}  // namespace tovrane::test
