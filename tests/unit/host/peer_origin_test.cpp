/*
 * Checks how a remote address is sorted into local, tailnet or internet, with one table of
 * readable endpoints and a separate test for an endpoint that could not be read.
 */
#include "host/peer_origin.h"

#include <gtest/gtest.h>

namespace tovrane {
namespace {

struct OriginCase {
  const char* host;
  PeerOrigin origin;
};

class PeerOriginTest : public ::testing::TestWithParam<OriginCase> {};

TEST_P(PeerOriginTest, ClassifiesTheRemoteAddress) {
  EXPECT_EQ(peerOrigin(RemoteEndpoint{GetParam().host, 5000}), GetParam().origin);
}

INSTANTIATE_TEST_SUITE_P(Cases, PeerOriginTest,
                         ::testing::Values(OriginCase{"192.168.1.20", PeerOrigin::local},
                                           OriginCase{"127.0.0.1", PeerOrigin::local},
                                           OriginCase{"100.101.102.103", PeerOrigin::tailnet},
                                           OriginCase{"100.63.255.255", PeerOrigin::internet},
                                           OriginCase{"8.8.8.8", PeerOrigin::internet},
                                           OriginCase{"2001:4860::8888", PeerOrigin::internet},
                                           OriginCase{"fe80::1%eth0", PeerOrigin::local},
                                           OriginCase{"::ffff:100.64.0.1", PeerOrigin::tailnet},
                                           OriginCase{"", PeerOrigin::local},
                                           OriginCase{"phone.local", PeerOrigin::local}));

TEST(PeerOrigin, UnreadableEndpointHasNoOrigin) {
  EXPECT_EQ(peerOrigin(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace tovrane
