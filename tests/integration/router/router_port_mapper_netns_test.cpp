// The port mapper against miniupnpd in a router namespace, with coturn as the STUN server on
// the internet side. Runs in the mac namespace that run-in-router-netns builds; the daemons are
// started here in the router and isp namespaces, and checked with tools nobody here wrote
// (upnpc, natpmpc, nft).
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "base/file_descriptor.h"
#include "integration/router/router_netns.h"
#include "platform/fake/memory_settings.h"
#include "platform/linux/linux_network_interfaces.h"
#include "reach/datagram_exchange.h"
#include "reach/router_port_mapper.h"
#include "reach/stun_messages.h"
#include "reach/system_port_mapper_environment.h"
#include "support/scripted_http_server.h"

namespace tovrane {
namespace {

using test::InNamespace;
using test::kDescriptionURL;
using test::output;
using test::run;
using test::ScriptedHttpServer;
using ::testing::HasSubstr;
using ::testing::Not;

// The tests also spell this port as text in their nft and upnpc checks, so both must change
// together.
constexpr std::uint16_t kPort = 47475;

// Answers every datagram on a port of a namespace with the bytes `answer` makes of it.
class DatagramResponder {
 public:
  // Only the socket's creation needs the namespace. A socket keeps the one it was made in, so
  // binding and serving work from the test's own namespace.
  DatagramResponder(const std::string& space, const std::string& address, std::uint16_t port,
                    std::function<std::string(const std::string&)> answer) {
    {
      InNamespace inside(space);
      socket_.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    }
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &bound.sin_addr);
    // Bound before the thread starts, so a request sent right after construction waits in the
    // socket's queue instead of being lost.
    EXPECT_EQ(::bind(socket_.get(), reinterpret_cast<sockaddr*>(&bound), sizeof bound), 0);
    thread_ = std::thread([this, answer = std::move(answer)] {
      char buffer[2048];
      while (true) {
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t got = ::recvfrom(socket_.get(), buffer, sizeof buffer, 0,
                                       reinterpret_cast<sockaddr*>(&from), &length);
        // Zero or an error is how the shutdown in the destructor ends this loop; an empty datagram
        // would end it too.
        if (got <= 0) return;
        const std::string reply = answer(std::string(buffer, static_cast<std::size_t>(got)));
        ::sendto(socket_.get(), reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from),
                 length);
      }
    });
  }
  // The shutdown wakes the blocked recvfrom; without it the join would wait forever. The socket
  // closes after the thread is gone.
  ~DatagramResponder() {
    ::shutdown(socket_.get(), SHUT_RDWR);
    thread_.join();
  }

 private:
  FileDescriptor socket_;
  std::thread thread_;
};

class RouterPortMapperTest : public test::RouterNetnsTest {
 protected:
  RouterPortMapper mapper(std::string stunServer = "100.128.0.1:3478") {
    // The braces make a one-element JSON array, so the list names just this server.
    settings_.setValue("stunServers", nlohmann::json{stunServer});
    return RouterPortMapper(systemPortMapperEnvironment(interfaces_, settings_));
  }

  MemorySettings settings_;
  LinuxNetworkInterfaces interfaces_;
};

TEST_F(RouterPortMapperTest, NatpmpRouterOpensThePortAndRemovesIt) {
  startRouter({.natpmp = true, .upnp = false});
  auto ports = mapper();
  const DirectProbe probe = ports.probe(kPort, 3600);
  EXPECT_EQ(probe.reachability, DirectReachability::open);
  EXPECT_TRUE(probe.routerFound);
  // STUN and the router name the same address here, 100.128.0.9. The carrier NAT test below makes
  // them differ.
  EXPECT_EQ(probe.stunAddress, "100.128.0.9");
  ASSERT_TRUE(probe.mapping);
  EXPECT_EQ(probe.mapping->method, "NAT-PMP");
  EXPECT_EQ(probe.mapping->externalIP, "100.128.0.9");
  EXPECT_EQ(probe.mapping->externalPort, kPort);
  // Read from the router's own rules, so a mapping the mapper merely claims would not pass.
  EXPECT_THAT(forwards(), HasSubstr("dnat"));
  EXPECT_THAT(forwards(), HasSubstr("192.168.77.2:47475"));
  EXPECT_THAT(output("natpmpc -g 192.168.77.1"), HasSubstr("Public IP address : 100.128.0.9"));
  ports.unmap(kPort);
  EXPECT_THAT(forwards(), Not(HasSubstr("47475")));
}

TEST_F(RouterPortMapperTest, UPnPOnlyRouterOpensThePortOnEitherServiceVersion) {
  for (const bool version1 : {false, true}) {
    SCOPED_TRACE(version1 ? "WANIPConnection:1" : "WANIPConnection:2");
    startRouter({.natpmp = false, .upnp = true, .igdVersion1 = version1});
    auto ports = mapper();
    const DirectProbe probe = ports.probe(kPort, 3600);
    EXPECT_EQ(probe.reachability, DirectReachability::open);
    ASSERT_TRUE(probe.mapping);
    EXPECT_EQ(probe.mapping->method, "UPnP");
    EXPECT_EQ(probe.mapping->externalPort, kPort);
    ASSERT_TRUE(ports.upnpControl());
    // The service type shows which version the mapper settled on: with igdVersion1 the router
    // offers just WANIPConnection:1, otherwise version 2 is expected.
    EXPECT_EQ(
        ports.upnpControl()->serviceType,
        std::string("urn:schemas-upnp-org:service:WANIPConnection:") + (version1 ? "1" : "2"));
    EXPECT_THAT(upnpList(), HasSubstr("Tovrane"));
    ports.unmap(kPort);
    EXPECT_THAT(upnpList(), Not(HasSubstr("Tovrane")));
    // Called by hand so the second pass starts with the daemon stopped and the table gone. The
    // framework calls it again after the test, which then finds nothing to stop.
    TearDown();
  }
}

TEST_F(RouterPortMapperTest, APortHeldByAnotherHostMovesToARandomOne) {
  startRouter({.natpmp = false, .upnp = true});
  // The other host takes external port 47475 first. It has to ask from its own namespace, because
  // secure_mode lets a client map ports only to its own address.
  run("ip netns exec other upnpc -u http://192.168.78.1:5000/rootDesc.xml -e other -a "
      "192.168.78.2 47475 47475 TCP >/dev/null");
  auto ports = mapper();
  const DirectProbe probe = ports.probe(kPort, 3600);
  EXPECT_EQ(probe.reachability, DirectReachability::open);
  ASSERT_TRUE(probe.mapping);
  // 47475 lies below 49152, so the range also proves that the port has moved.
  EXPECT_GE(probe.mapping->externalPort, 49152);
  EXPECT_LE(probe.mapping->externalPort, 65000);
  EXPECT_THAT(upnpList(), HasSubstr("Tovrane"));
  ports.unmap(kPort);
}

TEST_F(RouterPortMapperTest, ACarrierNATAddressIsRefused) {
  // The addresses go back as they were, whatever the outcome.
  struct Restore {
    // Runs on every way out of the test, a failed assertion included. Flushing eth0 removes the
    // IPv6 addresses added below and can take the default route with it, so the route is set
    // again.
    ~Restore() {
      std::system(
          "ip -n mac addr flush dev eth0 scope global; "
          "ip -n mac addr add 192.168.77.2/24 dev eth0; "
          "ip -n mac route replace default via 192.168.77.1; "
          "ip -n router addr flush dev wan0; ip -n router addr add 100.128.0.9/24 dev wan0");
    }
  } restore;
  run("ip -n router addr flush dev wan0 && ip -n router addr add 100.64.0.9/24 dev wan0");
  startRouter({.natpmp = true, .upnp = true});
  {
    auto ports = mapper();
    const DirectProbe probe = ports.probe(kPort, 3600);
    EXPECT_EQ(probe.reachability, DirectReachability::routerRefused);
    EXPECT_EQ(probe.mapping, std::nullopt);
  }
  // With a global IPv6 address on the mac side; its deprecated one is skipped.
  run("ip -n mac addr add 2a00::5/64 dev eth0 nodad preferred_lft 0 && "
      "ip -n mac addr add 2a00::2/64 dev eth0 nodad");
  {
    auto ports = mapper();
    const DirectProbe probe = ports.probe(kPort, 3600);
    EXPECT_EQ(probe.reachability, DirectReachability::ipv6Only);
    // preferred_lft 0 marks 2a00::5 as deprecated, which leaves 2a00::2. nodad makes both usable
    // at once, without waiting for duplicate address detection.
    EXPECT_EQ(probe.ipv6, (std::vector<std::string>{"2a00::2"}));
  }
}

TEST_F(RouterPortMapperTest, STUNSeeingAnotherAddressMeansCarrierNAT) {
  startRouter({.natpmp = true, .upnp = false});
  // A STUN server that reports 100.128.0.77 whatever it sees.
  DatagramResponder liar("isp", "100.128.0.1", 3479, [](const std::string& request) {
    // A binding success header: the type, a length of 12, then the cookie and transaction ID
    // copied from bytes 4 to 19 of the request, so the reply matches it. The length needs an
    // explicit size of 2 because its first byte is zero.
    std::string answer = "\x01\x01" + std::string("\x00\x0c", 2) + request.substr(4, 16);
    // One XOR-MAPPED-ADDRESS attribute: 4 bytes of header and 8 of value, the 12 announced above.
    // Port and address are XORed with the cookie 0x2112a442, so the last byte 77 ^ 0x42 goes out
    // as 0x0f and decodes to 77 again; the port decodes to 0.
    const unsigned char value[] = {0,    0x20, 0,          8,          0,        1,
                                   0x21, 0x12, 100 ^ 0x21, 128 ^ 0x12, 0 ^ 0xa4, 77 ^ 0x42};
    answer.append(reinterpret_cast<const char*>(value), sizeof value);
    return answer;
  });
  auto ports = mapper("100.128.0.1:3479");
  const DirectProbe probe = ports.probe(kPort, 3600);
  EXPECT_EQ(probe.stunAddress, "100.128.0.77");
  EXPECT_EQ(probe.reachability, DirectReachability::operatorNAT);
  EXPECT_THAT(forwards(), Not(HasSubstr("47475")));
}

TEST_F(RouterPortMapperTest, AHostileRouterCannotMakeTheHostBufferWithoutBound) {
  // No startRouter here: this responder and the HTTP server below play the router, and the search
  // reply leads the mapper to port 5000, where that server listens.
  DatagramResponder search("router", "192.168.77.1", 1900, [](const std::string&) {
    return "HTTP/1.1 200 OK\r\nLOCATION: " + std::string(kDescriptionURL) + "\r\n\r\n";
  });
  std::unique_ptr<ScriptedHttpServer> description;
  {
    // The server is built inside the namespace so that its listening socket belongs to the router,
    // but it is held outside the block to outlive it.
    InNamespace inside("router");
    description = std::make_unique<ScriptedHttpServer>(ScriptedHttpServer::endlessBody(),
                                                       "192.168.77.1", 5000);
  }
  auto ports = mapper();
  const DirectProbe probe = ports.probe(kPort, 3600);
  EXPECT_EQ(probe.reachability, DirectReachability::routerRefused);
  EXPECT_EQ(ports.upnpControl(), std::nullopt);
  // The body never ends, so the host has to hang up by itself. The limit is 64 MiB, counted at the
  // sending side.
  EXPECT_LT(description->waitForBytesWritten(), 64u * 1024 * 1024);
}

}  // namespace
}  // namespace tovrane
