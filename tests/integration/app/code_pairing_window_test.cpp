// The real app pairs a phone through its approval window: the phone asks over TLS, the user
// answers in the window with the keyboard, and the phone completes SRP-6a and is served as a
// paired device from then on.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "base/base64.h"
#include "base/random.h"
#include "base/uuid.h"
#include "support/running_app.h"
#include "support/test_dirs.h"
#include "support/test_phone.h"
#include "trust/code_pairing.h"
#include "trust/secure_store.h"
#include "trust/srp_client.h"
#include "x_windows.h"

namespace tovrane::test {
namespace {

using namespace std::chrono_literals;

// The window's title in English, which the app's environment selects.
const std::string kWindowTitle = "^Tovrane · Connect$";
constexpr auto kAppTimeout = 20s;
constexpr auto kUserTimeout = 10s;

// A phone that has not paired yet, with its SRP-6a key pair and the ids of one request.
struct UnpairedPhone {
  std::unique_ptr<TestPhone> connection;
  SrpClient srp{CodePairing::configuration(), SystemRandom::shared()};
  std::string requestID = Uuid::random()->toString();
  std::string clientID = Uuid::random()->toString();

  nlohmann::json request(bool codeOnPhone) const {
    return {{"type", "pairingRequest"},   {"requestID", requestID},
            {"clientID", clientID},       {"clientName", "Teszt telefon"},
            {"codeOnPhone", codeOnPhone}, {"publicKey", base64Encode(srp.publicKey())},
            {"deviceKind", "iphone"}};
  }

  // The SRP identity of this request towards the host whose certificate the phone saw.
  std::string username() const {
    return CodePairing::username(requestID, clientID,
                                 SecureStore::sha256Hex(connection->peerCertificateDer()));
  }
};

class PairingThroughTheWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs the X desktop of scripts/test";
    app_ = std::make_unique<RunningApp>(home_.path(),
                                        std::map<std::string, std::string>{{"LANGUAGE", "en"}});
    ASSERT_TRUE(app_->waitUntilListening(kAppTimeout));
    std::string error;
    phone_.connection = TestPhone::connect(kAppPort, &error);
    ASSERT_NE(phone_.connection, nullptr) << error;
  }

  void TearDown() override {
    if (!app_) return;
    EXPECT_TRUE(app_->stop());
  }

  // The approval window once the request has brought it up.
  std::string windowForRequest(bool codeOnPhone) {
    EXPECT_TRUE(phone_.connection->sendJson(phone_.request(codeOnPhone)));
    const auto window = visibleWindow(app_->pid(), kWindowTitle, kUserTimeout);
    EXPECT_TRUE(window.has_value()) << "no approval window";
    return window.value_or("");
  }

  TempDir home_;
  std::unique_ptr<RunningApp> app_;
  UnpairedPhone phone_;
};

TEST_F(PairingThroughTheWindow, TheCodeTypedInTheWindowPairsThePhone) {
  const std::string code = "004217";  // what the phone shows
  const auto window = windowForRequest(true);
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(activate(window));
  ASSERT_TRUE(typeText(code));
  // For review, not compared: the real window on the desktop with the phone's code typed.
  EXPECT_TRUE(
      saveScreen(std::filesystem::path(TOVRANE_SCREENSHOT_DIR) / "app_pairing_code_typed.png"));
  ASSERT_TRUE(pressKeys("Return"));

  auto& phone = *phone_.connection;
  const auto challenge = phone.waitForType("pairingChallenge", kUserTimeout);
  ASSERT_TRUE(challenge.has_value());
  EXPECT_EQ((*challenge)["requestID"], phone_.requestID);
  const auto salt = base64DecodeStrict((*challenge)["salt"].get<std::string>());
  const auto serverKey = base64DecodeStrict((*challenge)["publicKey"].get<std::string>());
  ASSERT_TRUE(salt && serverKey);
  const auto answer = phone_.srp.respond(phone_.username(), code, *salt, *serverKey);
  ASSERT_TRUE(phone.sendJson({{"type", "pairingProof"},
                              {"requestID", phone_.requestID},
                              {"proof", base64Encode(answer.proof)}}));

  const auto paired = phone.waitForType("paired", kUserTimeout);
  ASSERT_TRUE(paired.has_value());
  EXPECT_EQ((*paired)["requestID"], phone_.requestID);
  EXPECT_EQ((*paired)["serverProof"], base64Encode(answer.expectedServerProof))
      << "the host knows the same code";
  const std::string token = paired->value("token", "");
  const std::string sessionID = paired->value("sessionID", "");
  ASSERT_FALSE(token.empty());
  EXPECT_TRUE(windowGone(app_->pid(), kWindowTitle, kUserTimeout)) << "paired closes the window";

  // Authenticated by the pairing itself: the next command carries the new credentials.
  phone.adoptSession(token, sessionID);
  ASSERT_TRUE(phone.sendCommand({{"type", "ping"}, {"sentAt", 12.5}}));
  const auto pong = phone.waitForType("pong", kUserTimeout);
  ASSERT_TRUE(pong.has_value());
  EXPECT_EQ((*pong)["sentAt"], 12.5);

  // The device was stored: a new connection says hello with the token and is served.
  std::string error;
  auto again = TestPhone::connect(kAppPort, &error);
  ASSERT_NE(again, nullptr) << error;
  EXPECT_TRUE(again->hello(token, phone_.clientID).has_value());
}

TEST_F(PairingThroughTheWindow, ClosingTheWindowDeclines) {
  const auto window = windowForRequest(false);
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(activate(window));
  ASSERT_TRUE(pressKeys("alt+F4"));  // the window manager's close
  EXPECT_TRUE(phone_.connection->waitForType("pairingDeclined", kUserTimeout).has_value());
  EXPECT_TRUE(windowGone(app_->pid(), kWindowTitle, kUserTimeout));
}

}  // namespace
}  // namespace tovrane::test
