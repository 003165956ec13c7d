/*
 * Checks how a socket address becomes a numeric host text and a port. Two helpers build addresses
 * in zeroed storage, and a table passes them with an explicit length to the conversion. Input that
 * names no IP peer must give an empty result, whether it comes as an address or as a socket.
 */
#include "host/net/tls_remote_endpoint.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/un.h>
#include <unistd.h>

namespace tovrane {
namespace {

// The text must be a numeric address, since inet_pton resolves no names. The port is given in host
// order and stored in network order.
sockaddr_storage v4(const char* text, std::uint16_t port) {
  sockaddr_storage storage{};
  auto* address = reinterpret_cast<sockaddr_in*>(&storage);
  address->sin_family = AF_INET;
  address->sin_port = htons(port);
  inet_pton(AF_INET, text, &address->sin_addr);
  return storage;
}

// A scope of 0 means no zone; the link-local case passes an interface index.
sockaddr_storage v6(const char* text, std::uint16_t port, std::uint32_t scope = 0) {
  sockaddr_storage storage{};
  auto* address = reinterpret_cast<sockaddr_in6*>(&storage);
  address->sin6_family = AF_INET6;
  address->sin6_port = htons(port);
  address->sin6_scope_id = scope;
  inet_pton(AF_INET6, text, &address->sin6_addr);
  return storage;
}

TEST(TlsRemoteEndpointTest, NumericHostTexts) {
  // The zone is expected as an interface name, so the index must really belong to "lo";
  // if_nametoindex returns 0 when there is none.
  const unsigned loopbackIndex = if_nametoindex("lo");
  ASSERT_NE(loopbackIndex, 0u);
  struct Case {
    const char* name;
    sockaddr_storage address;
    socklen_t length;
    // Empty when no endpoint may result; the port is then not compared.
    std::optional<std::string> host;
    std::uint16_t port;
  } cases[] = {
      {"IPv4", v4("192.168.1.20", 47475), sizeof(sockaddr_in), "192.168.1.20", 47475},
      {"IPv6", v6("2001:db8::1", 5), sizeof(sockaddr_in6), "2001:db8::1", 5},
      {"IPv4-mapped IPv6 reads as IPv4", v6("::ffff:100.101.102.103", 9), sizeof(sockaddr_in6),
       "100.101.102.103", 9},
      {"IPv6 zone after %", v6("fe80::1", 7, loopbackIndex), sizeof(sockaddr_in6), "fe80::1%lo", 7},
      {"loopback IPv6 is not mapped", v6("::1", 1), sizeof(sockaddr_in6), "::1", 1},
      {"address shorter than its family", v6("::1", 1), sizeof(sockaddr_in), std::nullopt, 0},
  };
  for (const Case& c : cases) {
    // The length is the row's own, not that of the storage: the last row claims only a sockaddr_in
    // for an IPv6 address and must be refused.
    const auto endpoint =
        remoteEndpointFromSocketAddress(reinterpret_cast<const sockaddr*>(&c.address), c.length);
    if (!c.host) {
      EXPECT_FALSE(endpoint.has_value()) << c.name;
      continue;
    }
    ASSERT_TRUE(endpoint.has_value()) << c.name;
    EXPECT_EQ(endpoint->host, *c.host) << c.name;
    EXPECT_EQ(endpoint->port, c.port) << c.name;
  }
}

TEST(TlsRemoteEndpointTest, NoEndpointForOtherFamiliesOrDeadSockets) {
  sockaddr_un local{};
  local.sun_family = AF_UNIX;
  EXPECT_FALSE(
      remoteEndpointFromSocketAddress(reinterpret_cast<const sockaddr*>(&local), sizeof local));
  EXPECT_FALSE(remoteEndpointOfSocket(-1));
  // A valid descriptor without a peer, unlike the -1 above. The check that follows keeps a failed
  // socket() from merely repeating that case.
  const int unconnected = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(unconnected, 0);
  EXPECT_FALSE(remoteEndpointOfSocket(unconnected));
  ::close(unconnected);
}

}  // namespace
}  // namespace tovrane
