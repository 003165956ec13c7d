// Code-pairing and legacy-code messages from up to three phones into the pairing state machine of
// a host on fakes, interleaved with the user's decisions, closed connections and steps of the
// clock. An input is a script: one byte per operation, then the bytes that choose its fields
// (well-formed, wrong, missing, of another type). Whatever the order, the host must not crash and
// must keep what pairing promises:
// - a connection becomes authenticated only through the step that sent a right proof or the
//   right legacy code on it;
// - at most one request is pending host-wide, and a prompt is shown only for a pending request;
// - "pairingFailed" and "pairingDeclined" carry nothing but their type.
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/random.h"
#include "base/uuid.h"
#include "support/fake_host_world.h"
#include "trust/code_pairing.h"
#include "trust/device_registry.h"
#include "trust/srp_client.h"
#include "trust/srp_number.h"
#include "trust/srp_parameters.h"

namespace {

using nlohmann::json;
using tovrane::test::FakeConnection;
using tovrane::test::FakeHostWorld;

constexpr std::size_t kPhones = 3;
constexpr int kMaxOperations = 48;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "pairing invariant broken: %s\n", what);
  std::abort();
}

// The script's bytes; zeros once it is used up.
class Script {
 public:
  Script(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return position_ >= size_; }
  std::uint8_t byte() { return done() ? 0 : data_[position_++]; }
  std::size_t pick(std::size_t count) { return byte() % count; }
  std::string text(std::size_t maxLength) {
    std::string out;
    for (std::size_t length = pick(maxLength + 1); length > 0 && !done(); --length) {
      out += static_cast<char>(byte());
    }
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

// The phone's SRP-6a half. A depends only on its private value, so one client serves every
// request.
tovrane::SrpClient& srpClient() {
  static auto* client = new tovrane::SrpClient(tovrane::CodePairing::configuration(),
                                               tovrane::SystemRandom::shared());
  return *client;
}

std::string base64Of(const std::vector<std::uint8_t>& bytes) {
  return tovrane::base64Encode(bytes);
}

std::string freshUuid() { return tovrane::Uuid::random()->toString(); }

// One phone: its connection and what it last asked for and was told.
struct Phone {
  std::shared_ptr<FakeConnection> connection;
  std::size_t seen = 0;  // sent messages already checked
  std::string requestID{};
  std::string clientID{};
  std::string code{};  // the code the user approved with, typed or shown
  std::optional<json> challenge{};
};

struct Run {
  FakeHostWorld& world;
  Script script;
  std::array<Phone, kPhones> phones{};

  Phone& phone() { return phones[script.pick(kPhones)]; }

  std::shared_ptr<tovrane::Peer> peerOf(const Phone& phone) {
    return phone.connection ? world.host->peerFor(*phone.connection) : nullptr;
  }
  bool authenticated(const Phone& phone) {
    const auto peer = peerOf(phone);
    return peer && peer->deviceID.has_value();
  }

  void sendLine(Phone& phone, const std::string& line) {
    if (phone.connection && phone.connection->hasPendingReceive()) {
      world.deliver(*phone.connection, line + "\n");
    }
  }
  // Bytes the script put in a field that are not UTF-8 become U+FFFD: the line stays JSON.
  void sendJson(Phone& phone, const json& message) {
    sendLine(phone, message.dump(-1, ' ', false, json::error_handler_t::replace));
  }

  // ---- Field choices ----

  json uuidField(const std::string& current) {
    return oneOf({freshUuid(), current.empty() ? freshUuid() : current, "not-a-uuid", 7, nullptr});
  }
  json nameField() {
    return oneOfOrText(
        {"Kata telefonja", std::string(240, 'n'), std::string(241, 'n'), "a\tb", "a\u200db", ""},
        12);
  }
  json publicKeyField() {
    using tovrane::CodePairing::kPublicKeyLength;
    static const std::vector<json> kKeys = [] {
      const auto& padded = srpClient().publicKey();
      auto longer = padded;
      longer.push_back(0);
      return std::vector<json>{
          base64Of(padded),
          base64Of(padded),
          base64Of(std::vector<std::uint8_t>(padded.begin() + 1, padded.end())),
          base64Of(longer),
          base64Of(std::vector<std::uint8_t>(kPublicKeyLength, 0)),
          base64Of(tovrane::CodePairing::configuration().modulus().padded(kPublicKeyLength)),
          std::string(769, 'A')};
    }();
    const std::size_t choice = script.pick(kKeys.size() + 1);
    return choice < kKeys.size() ? kKeys[choice] : json(script.text(8));
  }
  json codeField(const std::string& right) {
    return oneOfOrText({right, right, " " + right, "12345", "12a456"}, 7);
  }

  json oneOf(std::initializer_list<json> values) {
    return *(values.begin() + script.pick(values.size()));
  }
  // One of the values, or the last choice: up to maxLength bytes of the script.
  json oneOfOrText(std::initializer_list<json> values, std::size_t maxLength) {
    const std::size_t choice = script.pick(values.size() + 1);
    return choice < values.size() ? *(values.begin() + choice) : json(script.text(maxLength));
  }
  // A null value leaves the key out.
  static void put(json& message, const char* key, json value) {
    if (!value.is_null()) message[key] = std::move(value);
  }

  // ---- Operations ----

  void connect() {
    Phone& target = phone();
    if (target.connection) target.connection->cancel();
    target = Phone{.connection = world.connect()};
  }

  void request() {
    Phone& target = phone();
    json message{{"type", "pairingRequest"}};
    const json requestID = uuidField(target.requestID);
    const json clientID = uuidField(target.clientID);
    put(message, "requestID", requestID);
    put(message, "clientID", clientID);
    if (script.pick(6) != 0) put(message, "clientName", nameField());
    put(message, "codeOnPhone", oneOf({true, false, "true", nullptr}));
    put(message, "publicKey", publicKeyField());
    put(message, "deviceKind", oneOf({"iphone", "iPhone", 5, nullptr}));
    target.requestID = requestID.is_string() ? requestID.get<std::string>() : "";
    target.clientID = clientID.is_string() ? clientID.get<std::string>() : "";
    target.code.clear();
    target.challenge.reset();
    sendJson(target, message);
  }

  void decide() {
    Phone& target = phone();
    const std::string requestID = script.pick(4) == 0 ? freshUuid() : target.requestID;
    const bool approved = script.pick(4) != 0;
    std::optional<std::string> code;
    if (script.pick(3) != 0) {
      const json typed = codeField(std::to_string(100'000 + script.byte()));
      if (typed.is_string()) code = typed.get<std::string>();
    }
    world.host->decidePairing(requestID, approved, code);
    world.time.runUntilIdle();
    // The code the phone must prove: the one typed here, or the one this computer shows.
    const auto& prompt = world.host->published().pairingPrompt;
    if (approved && prompt && prompt->id == requestID && prompt->approved) {
      target.code = prompt->codeShownOnPhone ? code.value_or("") : prompt->code;
    }
  }

  // Returns whether the proof sent is the right one for the challenge on this connection.
  bool proof(Phone& target) {
    json message{{"type", "pairingProof"}};
    bool right = false;
    std::vector<std::uint8_t> proof(tovrane::CodePairing::kProofLength, 0x5a);
    if (target.challenge && world.host->identity()) {
      const auto salt = tovrane::base64DecodeStrict(target.challenge->value("salt", ""))
                            .value_or(std::vector<std::uint8_t>{});
      const auto serverKey = tovrane::base64DecodeStrict(target.challenge->value("publicKey", ""))
                                 .value_or(std::vector<std::uint8_t>{});
      if (serverKey.size() == tovrane::CodePairing::kPublicKeyLength) {
        const std::string username = tovrane::CodePairing::username(
            target.requestID, target.clientID, world.host->identity()->fingerprint());
        proof = srpClient().respond(username, target.code, salt, serverKey).proof;
        right = true;
      }
    }
    switch (script.pick(6)) {
      case 0:
      case 1:
        break;
      case 2:
        proof[script.pick(proof.size())] ^= 1;
        right = false;
        break;
      case 3:
        proof.pop_back();
        right = false;
        break;
      case 4:
        proof.push_back(0);
        right = false;
        break;
      default:
        message["proof"] = script.text(48);
        right = false;
        break;
    }
    if (!message.contains("proof")) message["proof"] = base64Of(proof);
    const json requestID = uuidField(target.requestID);
    put(message, "requestID", requestID);
    if (requestID != json(target.requestID)) right = false;
    sendJson(target, message);
    return right;
  }

  // Returns whether the code sent is the active one.
  bool legacyPair(Phone& target) {
    json message{{"type", "pair"}};
    const std::string active = world.host->activePairCode();
    const json code = codeField(active);
    put(message, "code", code);
    put(message, "clientID", uuidField(target.clientID));
    if (script.pick(2) == 0) put(message, "clientName", nameField());
    sendJson(target, message);
    return code == json(active);
  }

  // Time passes awake (timers run: the handshake deadline, the pair code's rotation) or while
  // the system sleeps (only the wall and continuous clocks move).
  void step() {
    static constexpr std::array<double, 8> kSeconds{0.5, 4.9, 5, 60, 119, 120, 300, 301};
    const bool asleep = script.pick(2) == 1;
    const double seconds = kSeconds[script.pick(kSeconds.size())];
    if (asleep) {
      world.time.clock().sleepSystem(std::chrono::duration_cast<std::chrono::nanoseconds>(
          std::chrono::duration<double>(seconds)));
    } else {
      world.time.advanceSeconds(seconds);
    }
  }

  void close() {
    Phone& target = phone();
    if (target.connection) target.connection->cancel();
    world.time.runUntilIdle();
  }

  // ---- Checks ----

  // Reads what the host sent since the last look; keeps the challenge for the next proof.
  void readReplies(Phone& target) {
    if (!target.connection) return;
    const auto messages = target.connection->sentMessages();
    for (; target.seen < messages.size(); ++target.seen) {
      const json& message = messages[target.seen];
      const std::string type = message.value("type", "");
      if ((type == "pairingFailed" || type == "pairingDeclined") && message.size() != 1) {
        fail("a refusal carries more than its type");
      }
      if (type == "pairingChallenge") target.challenge = message;
    }
  }

  void check(const Phone* actor, bool mayAuthenticate,
             const std::array<bool, kPhones>& authenticatedBefore) {
    std::size_t pending = 0;
    std::optional<std::string> pendingID;
    for (std::size_t i = 0; i < kPhones; ++i) {
      Phone& phone = phones[i];
      readReplies(phone);
      if (authenticated(phone) && !authenticatedBefore[i] &&
          (&phone != actor || !mayAuthenticate)) {
        fail("a connection was authenticated without a right proof or code");
      }
    }
    for (const auto& [connection, peer] : world.host->peers()) {
      if (peer->pairingRequest) {
        ++pending;
        pendingID = peer->pairingRequest->value("requestID", "");
      }
    }
    if (pending > 1) fail("more than one pending request");
    const auto& prompt = world.host->published().pairingPrompt;
    if (prompt && prompt->id != pendingID) fail("a prompt for no pending request");
  }

  void operation() {
    std::array<bool, kPhones> before{};
    for (std::size_t i = 0; i < kPhones; ++i) before[i] = authenticated(phones[i]);
    const Phone* actor = nullptr;
    bool mayAuthenticate = false;
    switch (script.pick(9)) {
      case 0:
        connect();
        break;
      case 1:
      case 2:
        request();
        break;
      case 3:
      case 4:
        decide();
        break;
      case 5: {
        Phone& target = phone();
        actor = &target;
        mayAuthenticate = proof(target);
        break;
      }
      case 6: {
        Phone& target = phone();
        actor = &target;
        mayAuthenticate = legacyPair(target);
        break;
      }
      case 7:
        step();
        break;
      default:
        close();
        break;
    }
    world.time.runUntilIdle();
    check(actor, mayAuthenticate, before);
  }

  // Leaves the shared world as it found it: no connections, no devices paired here, every
  // limit and spacing window passed.
  void finish() {
    for (Phone& phone : phones) {
      if (phone.connection) phone.connection->cancel();
    }
    world.time.runUntilIdle();
    std::vector<std::string> paired;
    for (const auto& device : world.host->registry()->devices()) {
      if (device.id != world.device.id) paired.push_back(device.id);
    }
    for (const auto& id : paired) world.host->revokeDevice(id);
    world.time.runUntilIdle();
    // Past the spacing of requests and the failure window, without running every timer.
    world.time.clock().sleepSystem(std::chrono::seconds(301));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static FakeHostWorld* world = new FakeHostWorld();
  Run run{*world, Script(data, size)};
  for (Phone& phone : run.phones) phone.connection = world->connect();
  for (int count = 0; count < kMaxOperations && !run.script.done(); ++count) run.operation();
  run.finish();
  return 0;
}
