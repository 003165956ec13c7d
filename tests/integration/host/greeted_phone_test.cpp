// The test phone that connects and says hello as a paired device, against the host over
// loopback TLS: a session when the device is paired, otherwise nothing and the step that failed.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "tls_host_fixture.h"

namespace tovrane::test {
namespace {

using GreetedPhoneTest = TlsHostFixture;

// A loopback port that is bound but not listening, so connecting to it is refused.
class RefusingPort {
 public:
  RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~RefusingPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  int fd_;
  std::uint16_t port_ = 0;
};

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
  const RefusingPort refusing;
  ASSERT_NE(refusing.port(), 0);
  SeededDevice stranger = world->device;
  stranger.id = "00000000-1111-4222-8333-444444444444";
  struct Case {
    const char* name;
    std::uint16_t port;
    SeededDevice device;
    std::string expected;
  };
  const Case cases[] = {
      {"nothing listens", refusing.port(), world->device,
       "cannot connect to port " + std::to_string(refusing.port()) + ": Connection refused"},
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
