/*
 * Runs the test router with shell commands and child processes, and moves threads between network
 * namespaces. coturn is started once per suite and stays up, while each startRouter loads a fresh
 * nft table, writes a config, spawns miniupnpd and polls until the router answers. TearDown undoes
 * this in reverse, so another startRouter finds neither an old daemon nor old rules. The checks
 * read the text that nft, upnpc and natpmpc print, not what the program under test reports.
 */
#include "router_netns.h"

#include <fcntl.h>
#include <sched.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "reach/datagram_exchange.h"
#include "reach/stun_messages.h"

namespace tovrane::test {

// The exit status is dropped, so callers judge by the text alone; a pipe that can't be opened
// reads as empty output.
std::string output(const std::string& command) {
  std::string text;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return text;
  std::array<char, 4096> buffer{};
  while (const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
    text.append(buffer.data(), got);
  }
  ::pclose(pipe);
  return text;
}

// The assertion returns from this function only; the calling test goes on unless it checks for the
// fatal failure itself.
void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// The current namespace is opened first, as the way back for the destructor. setns moves just the
// calling thread, hence thread-self.
InNamespace::InNamespace(const std::string& name)
    : home_(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
  const FileDescriptor target(::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(::setns(target.get(), CLONE_NEWNET), 0) << name;
}

// Must run on the thread that built the object, or that thread stays in the other namespace.
InNamespace::~InNamespace() { ::setns(home_.get(), CLONE_NEWNET); }

SpawnedProcess* RouterNetnsTest::stun_ = nullptr;

void RouterNetnsTest::SetUpTestSuite() {
  stun_ = new SpawnedProcess({"/usr/bin/env", "ip", "netns", "exec", "isp", "turnserver",
                              "--stun-only", "--listening-ip=100.128.0.1", "--listening-port=3478",
                              "--no-cli", "--no-tls", "--no-dtls", "--no-stdout-log"});
}

void RouterNetnsTest::TearDownTestSuite() {
  delete stun_;
  stun_ = nullptr;
}

bool RouterNetnsTest::stunAnswers() {
  const StunTransactionID transaction{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  return udpExchange("100.128.0.1", 3478, stunBindingRequest(transaction), 0.2).has_value();
}

void RouterNetnsTest::TearDown() {
  // The daemon goes before its table, so it can't touch rules that are being deleted.
  router_.reset();
  // The result is ignored because the table may be absent: a test may never start a router, or may
  // already have called TearDown itself.
  std::system("ip netns exec router nft delete table inet miniupnpd 2>/dev/null");
}

void RouterNetnsTest::startRouter(RouterSetup setup) {
  run("ip netns exec router nft -f " TOVRANE_ROUTER_NFT_TABLE);
  const auto config = dir_.path() / "miniupnpd.conf";
  // The stream is a temporary that closes at the end of this statement, so the config is complete
  // on disk before miniupnpd reads it.
  std::ofstream(config) << "ext_ifname=wan0\nlistening_ip=lan0\nlistening_ip=lan1\nport=5000\n"
                        << "enable_natpmp=" << (setup.natpmp ? "yes" : "no") << "\n"
                        << "enable_upnp=" << (setup.upnp ? "yes" : "no") << "\n"
                        << "secure_mode=yes\nsystem_uptime=yes\n"
                        << "uuid=3d3cec3a-8cf0-11e0-98ee-001a6bd2d07b\n"
                        << "upnp_table_name=miniupnpd\nupnp_nat_table_name=miniupnpd\n"
                        << "upnp_forward_chain=miniupnpd\n"
                        << "upnp_nat_chain=prerouting_miniupnpd\n"
                        << "upnp_nat_postrouting_chain=postrouting_miniupnpd\n"
                        << "allow 1024-65535 192.168.77.0/24 1024-65535\n"
                        << "allow 1024-65535 192.168.78.0/24 1024-65535\n"
                        << "deny 0-65535 0.0.0.0/0 0-65535\n";
  // With -d miniupnpd stays in the foreground, so the spawned process is the daemon itself and
  // ends with router_.
  std::vector<std::string> command = {"/usr/bin/env", "ip", "netns",         "exec", "router",
                                      "miniupnpd",    "-f", config.string(), "-d",   "-4"};
  if (setup.igdVersion1) command.push_back("-1");
  router_ = std::make_unique<SpawnedProcess>(command);
  for (int attempt = 0; attempt < 100 && !routerReady(setup); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(routerReady(setup)) << "miniupnpd did not start";
  // coturn answers once the router masquerades; only the first start waits for it.
  static bool stunReady = false;
  for (int attempt = 0; attempt < 100 && !stunReady; ++attempt) {
    stunReady = stunAnswers();
    if (!stunReady) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

bool RouterNetnsTest::routerReady(const RouterSetup& setup) {
  // With both protocols on, only UPnP is asked.
  if (setup.upnp) {
    return output("upnpc -u " + std::string(kDescriptionURL) + " -s").find("ExternalIPAddress") !=
           std::string::npos;
  }
  return output("natpmpc -g 192.168.77.1").find("Public IP address") != std::string::npos;
}

std::string RouterNetnsTest::forwards() {
  return output("ip netns exec router nft list chain inet miniupnpd prerouting_miniupnpd");
}

bool RouterNetnsTest::forwardsTo(std::uint16_t port) {
  return forwards().find("192.168.77.2:" + std::to_string(port)) != std::string::npos;
}

std::string RouterNetnsTest::upnpList() {
  return output("upnpc -u " + std::string(kDescriptionURL) + " -l");
}

}  // namespace tovrane::test
