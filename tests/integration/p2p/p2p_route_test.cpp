// The P2P route with its real parts: webrtcbin answers aiortc phones whose sealed offers travel
// through the loopback ntfy stand-in, and the data channel is bridged to a loopback listener.
// Runs inside run-in-p2p-netns.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "base/serial_queue.h"
#include "base/uuid.h"
#include "integration/p2p/loopback_service.h"
#include "integration/p2p/p2p_phone.h"
#include "platform/linux/tcp_stream_connector.h"
#include "reach/p2p/data_channel_sdp.h"
#include "reach/p2p/relay_p2p_responder.h"
#include "reach/p2p/signal_envelope.h"
#include "reach/webrtc/gst_webrtc.h"
#include "support/fake_host_world.h"
#include "support/ntfy_stand_in.h"
#include "support/run_program.h"
#include "support/spawned_process.h"
#include "support/test_dirs.h"
#include "support/virtual_time_pacer.h"
#include "trust/secure_store.h"

namespace tovrane {
namespace {

using namespace std::chrono_literals;

// Sends back whatever it receives.
void echo(int connection) {
  char buffer[16384];
  for (ssize_t n; (n = ::read(connection, buffer, sizeof buffer)) > 0;) {
    if (::write(connection, buffer, static_cast<std::size_t>(n)) != n) break;
  }
}

// Log lines from the responder's threads.
class Logs {
 public:
  std::function<void(const std::string&)> sink() {
    return [this](const std::string& text) {
      std::lock_guard lock(mutex_);
      lines_.push_back(text);
      changed_.notify_all();
    };
  }
  std::size_t count(const std::string& text) {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count(lines_.begin(), lines_.end(), text));
  }
  bool waitFor(const std::string& text, std::size_t times = 1) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 20s, [&] {
      return static_cast<std::size_t>(std::count(lines_.begin(), lines_.end(), text)) >= times;
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

class P2PRouteTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The stop queued last must run before the queue and the pipelines go.
    p2pQueue_.runSync([] {});
  }

  P2PResponderFactory factory() {
    return RelayP2PResponder::factory(p2pQueue_, connector_, webrtc_.factory());
  }

  // A responder for the devices of `secrets`, bridging to `bridgePort`, once it listens.
  std::shared_ptr<P2PResponder> listening(std::vector<std::string> secrets,
                                          std::optional<std::uint16_t> bridgePort) {
    auto responder = factory()(P2PResponderSetup{.relayBaseURL = relay_.baseURL(),
                                                 .iceServers = {},
                                                 .bridgePort = [bridgePort] { return bridgePort; },
                                                 .log = logs_.sink()});
    responder->update(std::move(secrets));
    EXPECT_TRUE(relay_.waitForOpenStreams(1));
    return responder;
  }

  test::NtfyStandIn relay_;
  GstWebRtc webrtc_;
  SerialQueue p2pQueue_{"tovrane.p2p.responder"};
  TcpStreamConnector connector_;
  Logs logs_;
};

bool hasTcpCandidate(const std::string& sdp) {
  std::istringstream lines(sdp);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("a=candidate") &&
        (line.find(" TCP ") != std::string::npos || line.find(" tcp ") != std::string::npos)) {
      return true;
    }
  }
  return false;
}

TEST_F(P2PRouteTest, AnswersSealedOffersOnceAndBridgesTheChannel) {
  test::LoopbackService echoService(echo);
  const std::string secret(64, 'a');
  auto responder = listening({secret}, echoService.port());

  test::P2PPhone phone(relay_.baseURL(),
                       {"--secret", secret, "--action", "echo", "--messages", "hello", "world"});
  const auto answer = phone.next("answer");
  ASSERT_TRUE(answer) << "no answer";
  const std::string sdp = answer->value("sdp", "");
  EXPECT_NE(sdp.find("a=candidate"), std::string::npos) << sdp;
  EXPECT_FALSE(hasTcpCandidate(sdp)) << sdp;
  ASSERT_TRUE(phone.next("open"));
  EXPECT_EQ(phone.next("echo").value_or(nlohmann::json{})["text"], "hello");
  EXPECT_EQ(phone.next("echo").value_or(nlohmann::json{})["text"], "world");
  EXPECT_EQ(phone.wait(), 0);
  EXPECT_TRUE(logs_.waitFor("link open"));
  EXPECT_EQ(logs_.count("offer received"), 1u);
  EXPECT_EQ(logs_.count("answer sent"), 1u);
  EXPECT_TRUE(logs_.waitFor("link closed"));

  const std::string replayed = answer->value("envelope", "");
  const std::vector<std::vector<std::string>> unanswered = {
      // One argument, so an envelope that starts with "-" is not taken for an option.
      {"--envelope=" + replayed},
      {"--envelope", "garbage"},
      {"--seal-secret", std::string(64, 'b')},
  };
  for (const auto& arguments : unanswered) {
    std::vector<std::string> all = {"--secret", secret, "--action", "offer", "--timeout", "4"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    test::P2PPhone ignored(relay_.baseURL(), all);
    EXPECT_TRUE(ignored.next("no answer")) << arguments[0];
  }
  EXPECT_EQ(logs_.count("offer received"), 1u);

  test::P2PPhone again(relay_.baseURL(), {"--secret", secret, "--action", "offer"});
  EXPECT_TRUE(again.next("answer"));
  responder->stop();
}

// A data-channel offer as a browser makes it, with a TCP candidate on the discard port as
// browsers list for active TCP.
constexpr const char* kBrowserOffer =
    "v=0\r\n"
    "o=- 4611731400430051336 2 IN IP4 127.0.0.1\r\n"
    "s=-\r\n"
    "t=0 0\r\n"
    "a=group:BUNDLE 0\r\n"
    "a=extmap-allow-mixed\r\n"
    "a=msid-semantic: WMS\r\n"
    "m=application 46243 UDP/DTLS/SCTP webrtc-datachannel\r\n"
    "c=IN IP4 10.47.0.2\r\n"
    "a=candidate:1467250027 1 udp 2122260223 10.47.0.2 46243 typ host generation 0\r\n"
    "a=candidate:2093271706 1 tcp 1518280447 10.47.0.2 9 typ host tcptype active generation 0\r\n"
    "a=ice-ufrag:Xk3p\r\n"
    "a=ice-pwd:b9eXtKjOeQ0ht9MijFq9q3dU\r\n"
    "a=ice-options:trickle\r\n"
    "a=fingerprint:sha-256 "
    "A9:60:EE:A9:94:4C:96:A9:F1:4F:F9:A6:8F:D2:48:0A:D0:B4:D5:B1:47:8E:AB:E2:5A:31:A5:C1:6E:B9:38:"
    "2C\r\n"
    "a=setup:actpass\r\n"
    "a=mid:0\r\n"
    "a=sctp-port:5000\r\n"
    "a=max-message-size:262144\r\n";

// aiortc's offer form (the older SCTP section), with an mDNS host name and a TCP candidate on the
// discard port as phones send them.
constexpr const char* kAiortcOffer =
    "v=0\r\n"
    "o=- 4006579002 4006579002 IN IP4 0.0.0.0\r\n"
    "s=-\r\n"
    "t=0 0\r\n"
    "a=group:BUNDLE 0\r\n"
    "a=msid-semantic:WMS *\r\n"
    "m=application 51075 DTLS/SCTP 5000\r\n"
    "c=IN IP4 10.47.0.2\r\n"
    "a=mid:0\r\n"
    "a=sctpmap:5000 webrtc-datachannel 65535\r\n"
    "a=max-message-size:65536\r\n"
    "a=candidate:f957a2332b1715da3b0ef8ba684454eb 1 udp 2130706431 10.47.0.2 51075 typ host\r\n"
    "a=candidate:3 1 udp 2122194687 0f4c1a2b-3c4d-4e5f-8a9b-0c1d2e3f4a5b.local 54321 typ host\r\n"
    "a=candidate:4 1 tcp 1518214911 10.47.0.2 9 typ host tcptype active\r\n"
    "a=end-of-candidates\r\n"
    "a=ice-ufrag:UU9g\r\n"
    "a=ice-pwd:XimrxS7NggwQMI3MSN1lT0\r\n"
    "a=fingerprint:sha-256 "
    "A9:60:EE:A9:94:4C:96:A9:F1:4F:F9:A6:8F:D2:48:0A:D0:B4:D5:B1:47:8E:AB:E2:5A:31:A5:C1:6E:B9:38:"
    "2C\r\n"
    "a=setup:actpass\r\n";

// The browser offer with `from` replaced by `to`.
std::string damaged(const std::string& from, const std::string& to) {
  std::string sdp = kBrowserOffer;
  const auto at = sdp.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? sdp : sdp.replace(at, from.size(), to);
}

// Each offer in an authentic envelope on a device's own topic, all at once: the damaged ones are
// refused with the reason logged and no answer, and hold no slot, for the three sound ones that
// follow fill every slot there is.
TEST_F(P2PRouteTest, OffersThatCannotBeNegotiatedAreRefusedAndHoldNoSlot) {
  const std::string fingerprint = "sha-256 A9:60:EE";
  const std::vector<std::tuple<std::string, std::string, std::string>> refused = {
      {"garbage", "v=0\r\nthis is not sdp\r\n", "offer: malformed line"},
      {"empty", "", "offer: not SDP"},
      {"bad fingerprint", damaged(fingerprint, "sha-256 ZZ:60:EE"), "offer: bad fingerprint"},
      {"short fingerprint", damaged(":38:2C\r", "\r"), "offer: bad fingerprint"},
      {"unknown hash", damaged("sha-256", "md5"), "offer: bad fingerprint"},
      {"malformed candidate", damaged("1467250027 1 udp", "1467250027 udp"),
       "offer: bad candidate"},
      {"candidate port 99999", damaged("10.47.0.2 46243 typ", "10.47.0.2 99999 typ"),
       "offer: bad candidate"},
      {"media port 99999", damaged("m=application 46243", "m=application 99999"),
       "offer: bad port"},
      {"sctp-port 0", damaged("sctp-port:5000", "sctp-port:0"), "offer: bad sctp-port"},
      {"max-message-size -1", damaged("max-message-size:262144", "max-message-size:-1"),
       "offer: bad max-message-size"},
      {"NUL bytes", damaged("a=setup:actpass", std::string("a=setup:act\0pass", 16)),
       "offer: NUL byte"},
      {"no fingerprint", damaged("a=fingerprint:", "a=x-fingerprint:"), "offer: no fingerprint"},
      {"no ICE credentials", damaged("a=ice-pwd:", "a=x-ice-pwd:"), "offer: no ICE credentials"},
  };
  const std::vector<std::pair<std::string, std::string>> answered = {
      {"browser", kBrowserOffer},
      {"aiortc with mDNS and TCP candidates", kAiortcOffer},
      {"browser with one candidate",
       damaged("a=candidate:2093271706 1 tcp 1518280447 10.47.0.2 9 typ host tcptype active "
               "generation 0\r\n",
               "")},
  };
  std::vector<std::string> secrets;
  for (std::size_t i = 0; i < refused.size() + answered.size(); ++i) {
    secrets.push_back(std::string(64, static_cast<char>('a' + i)));
  }
  auto responder = listening(secrets, std::nullopt);
  const auto now = [] {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  const auto publish = [&](const std::string& secret, const std::string& sdp) {
    const auto keys = P2PSignal::keys(secret);
    const auto envelope =
        P2PSignal::seal(P2PSignal::Kind::offer, Uuid::random()->toString(), sdp, *keys, now());
    EXPECT_TRUE(envelope);
    relay_.store(keys->topic, envelope.value_or(""));
    return keys->topic;
  };
  // One after another, as each would have to wait for a free slot if it kept one.
  std::vector<std::string> refusedTopics;
  std::map<std::string, std::size_t> failures;
  for (std::size_t i = 0; i < refused.size(); ++i) {
    const auto& [name, sdp, reason] = refused[i];
    refusedTopics.push_back(publish(secrets[i], sdp));
    const std::string line = "answer failed: " + reason;
    EXPECT_TRUE(logs_.waitFor(line, ++failures[line])) << name;
    EXPECT_TRUE(logs_.waitFor("link closed", i + 1)) << name;
  }
  // Together, so they need every slot there is.
  std::vector<std::string> answeredTopics;
  for (std::size_t i = 0; i < answered.size(); ++i) {
    answeredTopics.push_back(publish(secrets[refused.size() + i], answered[i].second));
  }
  for (std::size_t i = 0; i < answered.size(); ++i) {
    const auto& name = answered[i].first;
    const std::string secret = secrets[refused.size() + i];
    const std::string text = relay_.waitForMessage(answeredTopics[i], 1);
    P2PSignal::SeenMap seen;
    const auto answer =
        P2PSignal::open(text, P2PSignal::Kind::answer, *P2PSignal::keys(secret), now(), seen);
    ASSERT_TRUE(answer) << name << " got no answer";
    EXPECT_EQ(dataChannelSdpFault(answer->sdp), std::nullopt) << name << "\n" << answer->sdp;
  }
  // No refused offer was answered meanwhile, however late.
  for (std::size_t i = 0; i < refused.size(); ++i) {
    std::size_t onTopic = 0;
    for (const auto& [topic, message] : relay_.messages()) onTopic += topic == refusedTopics[i];
    EXPECT_EQ(onTopic, 1u) << std::get<0>(refused[i]);
  }
  responder->stop();
}

// What this process holds: threads, open descriptors and UDP sockets among them.
struct Resources {
  std::size_t threads = 0;
  std::size_t fds = 0;
  std::size_t udpSockets = 0;
};

// The socket inodes listed in one of /proc/self/net's tables.
std::set<std::string> socketInodes(const char* table) {
  std::set<std::string> inodes;
  std::ifstream file(std::string("/proc/self/net/") + table);
  std::string line;
  std::getline(file, line);
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    std::vector<std::string> words{std::istream_iterator<std::string>(fields), {}};
    if (words.size() > 9) inodes.insert(words[9]);
  }
  return inodes;
}

Resources resources() {
  namespace fs = std::filesystem;
  Resources now;
  for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) ++now.threads;
  auto udp = socketInodes("udp");
  udp.merge(socketInodes("udp6"));
  for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
    ++now.fds;
    std::error_code error;
    const std::string target = fs::read_symlink(fd.path(), error).string();
    if (target.starts_with("socket:[") && udp.count(target.substr(8, target.size() - 9))) {
      ++now.udpSockets;
    }
  }
  return now;
}

std::string describe(const Resources& r) {
  return std::to_string(r.threads) + " threads, " + std::to_string(r.fds) + " fds, " +
         std::to_string(r.udpSockets) + " UDP sockets";
}

// Every link takes a pipeline with its own ICE thread and sockets; once the link has ended, the
// process is back where it was. Links end by the phone closing its channel, or its whole
// connection.
TEST_F(P2PRouteTest, ALinkLeavesNothingBehind) {
  test::LoopbackService echoService(echo);
  const std::string secret(64, 'e');
  auto responder = listening({secret}, echoService.port());
  const auto link = [&](std::size_t index, const std::string& then) {
    // One offer per device every 3 s.
    std::this_thread::sleep_for(3100ms);
    test::P2PPhone phone(relay_.baseURL(), {"--secret", secret, "--action", "echo", "--messages",
                                            "hello", "--then", then});
    EXPECT_EQ(phone.next("echo").value_or(nlohmann::json{})["text"], "hello") << index;
    EXPECT_EQ(phone.wait(), 0) << index;
    EXPECT_TRUE(logs_.waitFor("link closed", index + 1)) << index;
  };
  // The first link loads GStreamer's plugins and starts its shared threads.
  link(0, "leave");
  const auto settled = [](const Resources& baseline) {
    Resources now;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    do {
      now = resources();
      if (now.threads == baseline.threads && now.udpSockets == baseline.udpSockets &&
          now.fds <= baseline.fds + 2) {
        break;
      }
      std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return now;
  };
  // The warm-up's pipeline is torn down well within the pause before the next offer.
  std::this_thread::sleep_for(3100ms);
  const Resources baseline = resources();
  for (std::size_t i = 1; i <= 10; ++i) {
    link(i, i % 2 ? "close-connection" : "leave");
    const Resources after = settled(baseline);
    EXPECT_EQ(after.threads, baseline.threads) << "link " << i << ": " << describe(after);
    EXPECT_EQ(after.udpSockets, baseline.udpSockets) << "link " << i << ": " << describe(after);
    EXPECT_LE(after.fds, baseline.fds + 2) << "link " << i << ": " << describe(after);
  }
  responder->stop();
}

// A TLS server on loopback that takes one connection and holds it until the peer leaves.
constexpr const char* kTlsServer = R"(
import socket, ssl, subprocess, sys
folder = sys.argv[1]
subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                "-nodes", "-subj", "/CN=bridge", "-days", "1", "-keyout", folder + "/key.pem",
                "-out", folder + "/cert.pem"], check=True, capture_output=True)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(folder + "/cert.pem", folder + "/key.pem")
server = socket.create_server(("127.0.0.1", 0))
print(server.getsockname()[1], flush=True)
connection, _ = server.accept()
try:
    context.wrap_socket(connection, server_side=True).recv(1)
except (ssl.SSLError, OSError):
    pass
)";

// The first flight of a TLS client, as hex.
constexpr const char* kClientHello = R"(
import ssl
context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
context.check_hostname = False
context.verify_mode = ssl.CERT_NONE
incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
try:
    context.wrap_bio(incoming, outgoing).do_handshake()
except ssl.SSLWantReadError:
    pass
print(outgoing.read().hex())
)";

// Headless Chromium as the phone: its own offer form, its WebCrypto envelopes both ways, and a
// TLS ClientHello through the bridge that a TLS server answers.
TEST_F(P2PRouteTest, AChromiumPhoneGetsItsOfferAnsweredAndTlsThroughTheBridge) {
  if (!std::filesystem::exists("/usr/bin/chromium")) GTEST_SKIP() << "needs chromium";
  test::TempDir dir;
  test::SpawnedProcess tlsServer({"/usr/bin/python3", "-c", kTlsServer, dir.path().string()});
  const auto port = tlsServer.nextLine(30s);
  ASSERT_TRUE(port) << "no TLS server";
  const auto hello = test::runProgram({"/usr/bin/python3", "-c", kClientHello}, 30s);
  ASSERT_EQ(hello.exitCode, 0) << hello.output;

  const std::string secret(64, 'd');
  auto responder = factory()(P2PResponderSetup{
      .relayBaseURL = relay_.baseURL(),
      .iceServers = {},
      .bridgePort = [&]() -> std::optional<std::uint16_t> { return std::stoi(*port); },
      .log = logs_.sink()});
  responder->update({secret});
  ASSERT_TRUE(relay_.waitForOpenStreams(1));

  const std::string page = "file://" TOVRANE_CHROMIUM_PHONE "?relay=" + relay_.baseURL() +
                           "&secret=" + secret +
                           "&hello=" + hello.output.substr(0, hello.output.find('\n'));
  // The page talks to the loopback relay from a file: page, and its host candidates stay plain
  // addresses rather than mDNS names that webrtcbin could not resolve.
  test::SpawnedProcess chromium({"/usr/bin/chromium", "--headless=new", "--no-sandbox",
                                 "--disable-web-security", "--no-first-run",
                                 "--user-data-dir=" + (dir.path() / "profile").string(),
                                 "--disable-features=WebRtcHideLocalIpsWithMdns", page});
  std::vector<std::string> events;
  for (std::size_t i = 0; i < 3; ++i) {
    const auto result = nlohmann::json::parse(relay_.waitForMessage("results", i), nullptr, false);
    if (!result.is_object()) break;
    events.push_back(result.value("event", "") + " " + result.value("head", "") +
                     result.value("text", ""));
  }
  // 16 03 0x: a TLS handshake record, the server's hello.
  ASSERT_EQ(events.size(), 3u) << (events.empty() ? "nothing" : events.back());
  EXPECT_EQ(events[0], "answer ");
  EXPECT_EQ(events[1], "open ");
  EXPECT_TRUE(events[2].starts_with("reply 1603")) << events[2];
  EXPECT_TRUE(logs_.waitFor("link open"));
  responder->stop();
}

// How often the host's event log holds the text.
std::size_t eventCount(RemoteHost& host, const std::string& text) {
  const auto events = host.eventLog().events();
  return static_cast<std::size_t>(std::count_if(
      events.begin(), events.end(), [&](const HostEvent& event) { return event.text == text; }));
}

TEST_F(P2PRouteTest, APhoneSignsInThroughTheChannelAndSwitchingTheRouteOffClosesIt) {
  test::FakeHostWorld world(test::FakeHostWorld::Transport::loopbackTls, true,
                            [&](test::FakeHostWorld& w) {
                              w.settings.setValue("p2pRelayURL", relay_.baseURL());
                              w.settings.setValue("stunServers", nlohmann::json::array());
                              w.realResponders = factory();
                            });
  ASSERT_NE(world.bridgePort(), 0);
  // The host's main queue runs on virtual time: the paired devices reach the responder, and the
  // sessions their phones, only while it is paced.
  test::VirtualTimePacer mainQueue(world.time, 1ms);
  ASSERT_TRUE(relay_.waitForOpenStreams(1));
  const std::string tokenHash = SecureStore::sha256Hex(world.device.token);

  test::P2PPhone phone(relay_.baseURL(),
                       {"--secret", tokenHash, "--action", "tls", "--token", world.device.token,
                        "--device", world.device.id},
                       {{"P2P_PHONE_WAIT_CLOSE", "1"}});
  ASSERT_TRUE(phone.next("answer"));
  ASSERT_TRUE(phone.next("open"));
  const auto ready = phone.next("ready");
  ASSERT_TRUE(ready);
  EXPECT_EQ((*ready)["p2p"], true);
  ASSERT_TRUE(phone.next("pong"));
  for (const char* text : {"P2P: offer received", "P2P: answer sent", "P2P: link open"}) {
    EXPECT_EQ(eventCount(*world.host, text), 1u) << text;
  }

  world.mainQueue.post([&world] { world.host->setP2PEnabled(false); });
  EXPECT_TRUE(phone.next("closed"));
  EXPECT_EQ(phone.wait(), 0);
  EXPECT_TRUE(relay_.waitForOpenStreams(0));
}

}  // namespace
}  // namespace tovrane
