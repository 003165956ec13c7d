/*
 * Drives RouterPortMapper through scripted exchanges instead of a real network.
 * ScriptedNetwork::environment gives the mapper callbacks that sort datagrams by port (5351
 * NAT-PMP, 1900 SSDP, others STUN) and HTTP requests by method and SOAP action, log them, and
 * answer from the fields a test has set. The logs show the mapper's order: NAT-PMP address, UPnP
 * search if that fails, STUN, then mapping requests if the router's address passes. The callbacks
 * point back at the network, so it must outlive the mapper and stay in place.
 */
#include "reach/router_port_mapper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "reach/ip_address.h"
#include "reach/natpmp_messages.h"
#include "reach/stun_messages.h"
#include "reach/wire_bytes.h"

namespace tovrane {
namespace {

using ::testing::DoubleEq;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kRouter = "192.168.1.1";
constexpr const char* kRouterDescriptionURL = "http://192.168.1.1:5000/rootDesc.xml";
constexpr std::uint16_t kPort = 47475;

// A scripted router, STUN server and network: answers what the test sets, and logs every
// exchange the port mapper starts, in order.
struct ScriptedNetwork {
  // When this is empty the mapper skips NAT-PMP and UPnP and goes straight to STUN.
  std::optional<std::string> gateway = kRouter;
  std::vector<std::string> ipv6;
  // NAT-PMP: the public address answered (none: silent) and from whom.
  std::optional<std::string> natpmpAddress;
  // The mapper drops an answer whose sender isn't the gateway.
  std::string natpmpSender = kRouter;
  // The external port NAT-PMP grants; none grants the suggested one.
  std::optional<std::uint16_t> natpmpGrantedPort;
  // UPnP: the router answers searches and SOAP calls.
  bool upnp = false;
  std::string upnpAddress = "100.128.0.9";
  std::set<std::uint16_t> upnpRefusedPorts;
  // STUN: the address the server saw; none: silent.
  std::optional<std::string> stunSees;
  // Called inside a mapping request, before it is answered.
  std::function<void()> duringMapping;

  std::vector<std::string> log;
  // The time-outs as the mapper passed them, one per exchange, stopped ones included. Nothing
  // really waits, so the tests can compare the numbers themselves.
  std::vector<double> waits;

  std::optional<DatagramReply> datagram(const std::string& host, std::uint16_t port,
                                        std::span<const std::uint8_t> payload, double timeout,
                                        ExchangeStop* stop) {
    waits.push_back(timeout);
    // Logged under its own word, so a test can tell an exchange that was merely attempted from one
    // that was sent.
    if (stop && stop->requested()) {
      log.push_back("stopped");
      return std::nullopt;
    }
    if (port == 5351) return natpmp(payload, stop);
    if (port == 1900) {
      log.push_back("search " + host);
      if (!upnp) return std::nullopt;
      return reply("HTTP/1.1 200 OK\r\nLOCATION: " + std::string(kRouterDescriptionURL) + "\r\n\r\n",
                   host);
    }
    log.push_back("stun " + host + ":" + std::to_string(port));
    if (!stunSees) return std::nullopt;
    // The 12-byte transaction ID follows the first 8 bytes of the STUN header. The answer must
    // repeat it, as that is what ties an answer to its request.
    StunTransactionID transaction{};
    std::copy(payload.begin() + 8, payload.begin() + 20, transaction.begin());
    return DatagramReply{stunAnswer(transaction, *stunSees), host};
  }

  std::optional<DatagramReply> natpmp(std::span<const std::uint8_t> payload, ExchangeStop* stop) {
    // An address request has 2 bytes and a mapping request 12, so the size tells them apart.
    if (payload.size() == 2) {
      log.push_back("natpmp address");
      if (!natpmpAddress) return std::nullopt;
      Bytes answer = {0, 128, 0, 0, 0, 0, 0, 1};
      const auto bytes = parseIPv4Address(*natpmpAddress);
      answer.insert(answer.end(), bytes->begin(), bytes->end());
      return DatagramReply{answer, natpmpSender};
    }
    const std::uint16_t internal = readUInt16(payload, 4);
    const std::uint16_t external = readUInt16(payload, 6);
    const std::uint32_t lifetime = readUInt32(payload, 8);
    log.push_back("natpmp map " + std::to_string(internal) + ">" + std::to_string(external) +
                  " " + std::to_string(lifetime));
    // The hook runs first, so a stop it requests cuts off this very request. A removal, which has
    // external port 0, is logged but gets no answer, so unmap can't depend on one.
    if (cutOff(stop) || !natpmpAddress || external == 0) return std::nullopt;
    Bytes answer = {0, 130, 0, 0, 0, 0, 0, 1};
    appendUInt16(answer, internal);
    appendUInt16(answer, natpmpGrantedPort.value_or(external));
    // Twice the lifetime asked for: a mapping that reports 7200 after a request for 3600 shows
    // that the router's value was taken.
    appendUInt32(answer, lifetime * 2);
    return DatagramReply{answer, natpmpSender};
  }

  std::optional<HttpResponse> http(const HttpRequest& request, double timeout,
                                   ExchangeStop* stop) {
    waits.push_back(timeout);
    if (stop && stop->requested()) {
      log.push_back("stopped");
      return std::nullopt;
    }
    if (request.method == "GET") {
      log.push_back("GET " + request.url);
      EXPECT_EQ(request.largestBody, 262144u);
      return HttpResponse{200, description()};
    }
    std::smatch action;
    // The header's value ends in a hash sign, the action name and a quote. The group captures the
    // name, which picks the answer below.
    const std::string& soapHeader = request.headers.at(1);
    EXPECT_TRUE(std::regex_search(soapHeader, action, std::regex("#(\\w+)\"$"))) << soapHeader;
    EXPECT_EQ(request.headers.at(0), "Content-Type: text/xml; charset=\"utf-8\"");
    EXPECT_EQ(request.largestBody, 16384u);
    std::smatch port;
    // GetExternalIPAddress carries no such element; port then stays empty and the log line is the
    // bare action name.
    std::regex_search(request.body, port, std::regex("<NewExternalPort>(\\d+)<"));
    log.push_back(action[1].str() + (port.empty() ? "" : " " + port[1].str()));
    if (action[1] == "GetExternalIPAddress") {
      return HttpResponse{
          200, "<u:R><NewExternalIPAddress>" + upnpAddress + "</NewExternalIPAddress></u:R>"};
    }
    if (action[1] == "AddPortMapping") {
      // The request is already in the log at this point: it was sent and only its answer is lost,
      // so the router may have made the mapping.
      if (cutOff(stop)) return std::nullopt;
      const auto asked = static_cast<std::uint16_t>(std::stoi(port[1].str()));
      // Status 500 makes the mapper take the port as refused and go on to its next candidate.
      return HttpResponse{upnpRefusedPorts.contains(asked) ? 500 : 200, ""};
    }
    return HttpResponse{200, ""};
  }

  // Runs the test's hook inside a mapping request; true when it stopped the wait for the answer.
  bool cutOff(ExchangeStop* stop) {
    if (duringMapping) duringMapping();
    return stop && stop->requested();
  }

  static std::string description() {
    return "<root><device><serviceList><service><serviceType>"
           "urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>"
           "<controlURL>/ctl/IPConn</controlURL></service></serviceList></device></root>";
  }

  static DatagramReply reply(const std::string& text, const std::string& sender) {
    return {Bytes(text.begin(), text.end()), sender};
  }

  static Bytes stunAnswer(const StunTransactionID& transaction, const std::string& address) {
    // A binding success response, type 0x0101, with a 12-byte body: one XOR-MAPPED-ADDRESS
    // attribute for IPv4. Its port bytes equal the start of the cookie and so decode to port 0.
    Bytes answer = {0x01, 0x01, 0, 12, 0x21, 0x12, 0xa4, 0x42};
    answer.insert(answer.end(), transaction.begin(), transaction.end());
    const auto bytes = parseIPv4Address(address);
    answer.insert(answer.end(), {0, 0x20, 0, 8, 0, 1, 0x21, 0x12});
    const std::uint8_t cookie[] = {0x21, 0x12, 0xa4, 0x42};
    for (int index = 0; index < 4; ++index) answer.push_back((*bytes)[index] ^ cookie[index]);
    return answer;
  }

  PortMapperEnvironment environment(double scale = 1.0) {
    PortMapperEnvironment env;
    env.gateway = [this] { return gateway; };
    env.ipv6 = [this] { return ipv6; };
    env.stunServers = {{"stun.test", 3478}};
    env.timeoutScale = scale;
    env.udpExchange = [this](const std::string& host, std::uint16_t port,
                             std::span<const std::uint8_t> payload, double timeout,
                             ExchangeStop* stop) {
      return datagram(host, port, payload, timeout, stop);
    };
    env.httpSync = [this](const HttpRequest& request, double timeout, ExchangeStop* stop) {
      return http(request, timeout, stop);
    };
    env.localIPv4Toward = [](const std::string&) { return std::optional<std::string>("192.168.1.5"); };
    return env;
  }
};

// Both ends belong to the range. AllFourCandidatesRefused blocks the same numbers, so the two must
// change together.
bool isRandomPort(std::uint16_t port) { return port >= 49152 && port <= 65000; }

TEST(RouterPortMapper, DecisionTable) {
  struct Case {
    const char* name;
    std::function<void(ScriptedNetwork&)> script;
    DirectReachability reachability;
    bool routerFound;
    std::optional<PortMapping> mapping;
    std::vector<std::string> log;
  };
  // Nothing answers, yet STUN is still asked after both searches. No mapping request follows,
  // since there is no router method to send it with.
  const std::vector<std::string> silentRouter = {"natpmp address", "search 192.168.1.1",
                                                 "search 239.255.255.250", "stun stun.test:3478"};
  // A shared or private router address means that another NAT sits in front of the router. A port
  // opened there could not be reached from outside, so those rows end without a mapping request.
  const Case cases[] = {
      {"no gateway and no IPv6: STUN is still asked",
       [](auto& n) {
         n.gateway.reset();
         n.stunSees = "100.128.0.9";
       },
       DirectReachability::routerRefused, false, std::nullopt, {"stun stun.test:3478"}},
      {"silent router with a global IPv6 address",
       [](auto& n) { n.ipv6 = {"2a00::1", "2a00::2"}; }, DirectReachability::ipv6Only, true,
       std::nullopt, silentRouter},
      {"silent router without IPv6", [](auto&) {}, DirectReachability::routerRefused, true,
       std::nullopt, silentRouter},
      {"shared CGNAT public address", [](auto& n) { n.natpmpAddress = "100.64.1.2"; },
       DirectReachability::operatorNAT, true, std::nullopt,
       {"natpmp address", "stun stun.test:3478"}},
      {"private public address", [](auto& n) { n.natpmpAddress = "10.0.0.2"; },
       DirectReachability::operatorNAT, true, std::nullopt,
       {"natpmp address", "stun stun.test:3478"}},
      {"STUN sees another address",
       [](auto& n) {
         n.natpmpAddress = "100.128.0.9";
         // Both addresses are public, but the mismatch shows one more translation beyond the
         // router.
         n.stunSees = "100.128.0.77";
       },
       DirectReachability::operatorNAT, true, std::nullopt,
       {"natpmp address", "stun stun.test:3478"}},
      {"no STUN answer: the router's word is trusted",
       [](auto& n) { n.natpmpAddress = "100.128.0.9"; }, DirectReachability::open, true,
       PortMapping{"100.128.0.9", kPort, "NAT-PMP", 7200},
       {"natpmp address", "stun stun.test:3478", "natpmp map 47475>47475 3600"}},
      {"NAT-PMP grants another port",
       [](auto& n) {
         n.natpmpAddress = "100.128.0.9";
         n.stunSees = "100.128.0.9";
         // The log still shows the suggested 47475, while the mapping must carry 50001, the port
         // the router really opened.
         n.natpmpGrantedPort = 50001;
       },
       DirectReachability::open, true, PortMapping{"100.128.0.9", 50001, "NAT-PMP", 7200},
       {"natpmp address", "stun stun.test:3478", "natpmp map 47475>47475 3600"}},
      {"NAT-PMP answer from another sender counts as none",
       [](auto& n) {
         n.natpmpAddress = "100.128.0.9";
         // The mapper goes on as if nothing had arrived, so the log is that of a silent router.
         n.natpmpSender = "192.168.1.66";
         n.ipv6 = {"2a00::1"};
       },
       DirectReachability::ipv6Only, true, std::nullopt, silentRouter},
      {"UPnP router",
       [](auto& n) {
         // The gateway answers the first search, so no multicast search follows. The mapping keeps
         // the 3600 asked for, as the AddPortMapping answer names no lifetime.
         n.upnp = true;
         n.stunSees = "100.128.0.9";
       },
       DirectReachability::open, true, PortMapping{"100.128.0.9", kPort, "UPnP", 3600},
       {"natpmp address", "search 192.168.1.1", "GET http://192.168.1.1:5000/rootDesc.xml",
        "GetExternalIPAddress", "stun stun.test:3478", "AddPortMapping 47475"}},
  };
  for (const auto& c : cases) {
    ScriptedNetwork network;
    c.script(network);
    // Each row gets a new network and mapper, so no held mapping carries over to the next.
    RouterPortMapper mapper(network.environment());
    const DirectProbe probe = mapper.probe(kPort, 3600);
    EXPECT_EQ(probe.reachability, c.reachability) << c.name;
    EXPECT_EQ(probe.routerFound, c.routerFound) << c.name;
    EXPECT_EQ(probe.mapping, c.mapping) << c.name;
    EXPECT_EQ(mapper.heldMapping(), c.mapping) << c.name;
    EXPECT_EQ(probe.ipv6, network.ipv6) << c.name;
    EXPECT_EQ(probe.stunAddress, network.stunSees) << c.name;
    EXPECT_EQ(network.log, c.log) << c.name;
  }
}

TEST(RouterPortMapper, RefusedPortsMoveToRandomOnes) {
  ScriptedNetwork network;
  network.upnp = true;
  network.upnpRefusedPorts = {kPort};
  RouterPortMapper mapper(network.environment());
  const DirectProbe probe = mapper.probe(kPort, 3600);
  ASSERT_EQ(probe.reachability, DirectReachability::open);
  ASSERT_TRUE(probe.mapping);
  EXPECT_TRUE(isRandomPort(probe.mapping->externalPort)) << probe.mapping->externalPort;
  // The last two lines are the refused try and the accepted one, and the reported port must be the
  // accepted one. The two can't be equal, as 47475 lies below the random range.
  EXPECT_EQ(network.log.at(network.log.size() - 2), "AddPortMapping 47475");
  EXPECT_EQ(network.log.back(), "AddPortMapping " + std::to_string(probe.mapping->externalPort));
}

TEST(RouterPortMapper, AllFourCandidatesRefused) {
  ScriptedNetwork network;
  network.upnp = true;
  RouterPortMapper mapper(network.environment());
  // Refusing the whole random range and the listener's port makes the outcome independent of which
  // ports the mapper draws.
  for (int port = 49152; port <= 65000; ++port) network.upnpRefusedPorts.insert(port);
  network.upnpRefusedPorts.insert(kPort);
  const DirectProbe probe = mapper.probe(kPort, 3600);
  EXPECT_EQ(probe.reachability, DirectReachability::routerRefused);
  EXPECT_EQ(probe.mapping, std::nullopt);
  std::vector<std::string> adds;
  for (const auto& line : network.log) {
    if (line.starts_with("AddPortMapping")) adds.push_back(line);
  }
  // One try with the listener's own port and three with random ones, then the mapper gives up.
  ASSERT_EQ(adds.size(), 4u);
  EXPECT_EQ(adds[0], "AddPortMapping 47475");
  for (std::size_t index = 1; index < 4; ++index) {
    // The port starts at index 15, after the 14 letters of AddPortMapping and a space.
    EXPECT_TRUE(isRandomPort(static_cast<std::uint16_t>(std::stoi(adds[index].substr(15)))));
  }
}

TEST(RouterPortMapper, UnmapUsesTheMethodThatMapped) {
  {
    ScriptedNetwork network;
    RouterPortMapper mapper(network.environment());
    // Nothing was mapped, so nothing may be sent.
    mapper.unmap(kPort);
    EXPECT_THAT(network.log, IsEmpty());
  }
  {
    ScriptedNetwork network;
    network.natpmpAddress = "100.128.0.9";
    RouterPortMapper mapper(network.environment(2.0));
    mapper.probe(kPort, 3600);
    network.log.clear();
    network.waits.clear();
    mapper.unmap(kPort);
    EXPECT_THAT(network.log, ElementsAre("natpmp map 47475>0 0"));
    // The removal waits 0.8, not the 1.6 that the address request gets at this scale of 2.0.
    EXPECT_THAT(network.waits, ElementsAre(0.8));
    EXPECT_EQ(mapper.heldMapping(), std::nullopt);
    // The first call forgot the mapping although its request got no answer, so this one sends
    // nothing and the log stays at one line.
    mapper.unmap(kPort);
    EXPECT_EQ(network.log.size(), 1u);
  }
  {
    ScriptedNetwork network;
    network.upnp = true;
    network.upnpRefusedPorts = {kPort};
    RouterPortMapper mapper(network.environment());
    // 47475 is refused, so the mapping sits on a random external port. The removal must name that
    // port and not the listener's port passed to unmap.
    const auto port = mapper.probe(kPort, 3600).mapping->externalPort;
    network.log.clear();
    mapper.unmap(kPort);
    EXPECT_THAT(network.log, ElementsAre("DeletePortMapping " + std::to_string(port)));
  }
}

TEST(RouterPortMapper, ANewPortDeletesTheMappingHeldOnTheOldOne) {
  ScriptedNetwork network;
  network.upnp = true;
  network.upnpRefusedPorts = {kPort};
  RouterPortMapper mapper(network.environment());
  const auto first = mapper.probe(kPort, 3600).mapping->externalPort;

  // With 47475 accepted again, the next probe maps it and the random port is no longer needed. The
  // new mapping is added before the old one is deleted, so there is no gap without one.
  network.upnpRefusedPorts = {};
  network.log.clear();
  mapper.probe(kPort, 3600);
  // The held random port goes once the listener's own port is mapped.
  EXPECT_THAT(std::vector(network.log.end() - 2, network.log.end()),
              ElementsAre("AddPortMapping 47475", "DeletePortMapping " + std::to_string(first)));
  EXPECT_EQ(mapper.heldMapping()->externalPort, kPort);

  // The same port again: nothing to delete.
  network.log.clear();
  mapper.probe(kPort, 3600);
  // A deletion after this renewal would remove the mapping just renewed, since both have the same
  // external port.
  EXPECT_EQ(network.log.back(), "AddPortMapping 47475");
}

TEST(RouterPortMapper, WaitsScaleWhereTheyShould) {
  ScriptedNetwork network;
  network.upnp = true;
  // Halving shortens the waits for the NAT-PMP address, the search and STUN (0.8 to 0.4, 1.5 to
  // 0.75). The description and the two SOAP calls keep 3.0 and 4.0.
  RouterPortMapper mapper(network.environment(0.5));
  mapper.probe(kPort, 3600);
  // NAT-PMP address, search, description, GetExternalIPAddress, STUN, AddPortMapping.
  EXPECT_THAT(network.waits, ElementsAre(DoubleEq(0.4), DoubleEq(0.75), 3.0, 4.0, DoubleEq(0.75), 4.0));

  ScriptedNetwork silent;
  RouterPortMapper quiet(silent.environment());
  quiet.probe(kPort, 3600);
  EXPECT_THAT(silent.waits, ElementsAre(0.8, 1.5, 1.5, 1.5));

  ScriptedNetwork natpmp;
  natpmp.natpmpAddress = "100.128.0.9";
  // Three times 0.8 is 2.4 and three times 1.5 is 4.5, while the NAT-PMP mapping request stays at
  // 3.0.
  RouterPortMapper mapper2(natpmp.environment(3.0));
  mapper2.probe(kPort, 3600);
  EXPECT_THAT(natpmp.waits, ElementsAre(DoubleEq(2.4), DoubleEq(4.5), 3.0));
}

TEST(RouterPortMapper, WithoutAMulticastGroupOnlyTheGatewayIsSearched) {
  ScriptedNetwork network;
  auto env = network.environment();
  env.multicastSSDP.reset();
  RouterPortMapper mapper(std::move(env));
  mapper.probe(kPort, 3600);
  EXPECT_THAT(network.log, ElementsAre("natpmp address", "search 192.168.1.1",
                                       "stun stun.test:3478"));
}

TEST(RouterPortMapper, StoppingCutsTheProbeAndTheRemovalCoversACutOffRequest) {
  for (const bool upnp : {false, true}) {
    ScriptedNetwork network;
    network.upnp = upnp;
    if (!upnp) network.natpmpAddress = "100.128.0.9";
    RouterPortMapper mapper(network.environment());
    // The stop comes from inside an exchange, on the thread that runs the probe. stopProbing
    // therefore must not wait for the probe to end, or the two would block each other.
    network.duringMapping = [&] { mapper.stopProbing(); };
    network.upnpRefusedPorts = {kPort};
    const DirectProbe probe = mapper.probe(kPort, 3600);
    EXPECT_EQ(probe.mapping, std::nullopt) << upnp;
    // No further candidate is tried once the stop is seen.
    EXPECT_EQ(std::count_if(network.log.begin(), network.log.end(),
                            [](const std::string& line) {
                              return line.starts_with("natpmp map") ||
                                     line.starts_with("AddPortMapping");
                            }),
              1)
        << upnp;
    network.log.clear();
    // The router may have acted on the request whose answer was cut off. The mapper must therefore
    // remember the attempt and remove it here, although the probe reported no mapping.
    mapper.unmap(kPort);
    EXPECT_THAT(network.log, ElementsAre(upnp ? "DeletePortMapping 47475" : "natpmp map 47475>0 0"));

    // Later probes send nothing at all.
    network.log.clear();
    mapper.probe(kPort, 3600);
    // The stop stays in force for this mapper: exchanges are still called, but each finds the stop
    // already requested and ends before sending.
    for (const auto& line : network.log) EXPECT_EQ(line, "stopped");
  }
}

// 2A00:0::1 and 2a00::1 are the same address once normalized, so it is kept once, in the place
// where it first appeared. Link-local, unique local, loopback and documentation addresses drop
// out, as does text that is no address.
TEST(GlobalIPv6Addresses, KeepsCanonicalGlobalAddressesOnce) {
  EXPECT_THAT(globalIPv6Addresses({"fe80::1", "2A00:0::1", "fd00::1", "2a00::1", "::1",
                                   "2001:db8::1", "2a01::5", "not an address"}),
              ElementsAre("2a00::1", "2a01::5"));
}

}  // namespace
}  // namespace tovrane
