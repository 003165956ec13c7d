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
#include <nlohmann/json.hpp>
#include <thread>

#include "base/serial_queue.h"
#include "integration/p2p/loopback_service.h"
#include "integration/p2p/p2p_phone.h"
#include "platform/linux/tcp_stream_connector.h"
#include "reach/p2p/relay_p2p_responder.h"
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
  auto responder = factory()(P2PResponderSetup{
      .relayBaseURL = relay_.baseURL(),
      .iceServers = {},
      .bridgePort = [&]() -> std::optional<std::uint16_t> { return echoService.port(); },
      .log = logs_.sink()});
  responder->update({secret});
  ASSERT_TRUE(relay_.waitForOpenStreams(1));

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
