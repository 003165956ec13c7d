// One code pairing costs the host several 3072-bit exponentiations on the host queue, which
// every phone shares; this measures the server's whole share of one pairing: the SRP-6a work
// alone, and everything the host does from the request line to the "paired" reply.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "base/base64.h"
#include "base/random.h"
#include "support/fake_host_world.h"
#include "trust/code_pairing.h"
#include "trust/code_pairing_server.h"
#include "trust/srp_client.h"
#include "trust/srp_parameters.h"

namespace tovrane {
namespace {

const std::string kRequestID = "6F1C2B9E-3A4D-4E5F-8A9B-0C1D2E3F4A5B";
const std::string kClientID = "0E9D8C7B-6A59-4847-B635-24130F1E2D3C";
const std::string kFingerprint(64, 'c');
const std::string kCode = "314159";

// Approval (verifier, B, the check of A) and the proof (S, M1, M2); the phone's work is paused.
void BM_ServerSideOfOnePairing(benchmark::State& state) {
  const SrpClient phone(CodePairing::configuration(), SystemRandom::shared());
  const std::string username = CodePairing::username(kRequestID, kClientID, kFingerprint);
  const std::string clientKey = base64Encode(phone.publicKey());
  for (auto _ : state) {
    CodePairingServer server(kRequestID, kClientID, kFingerprint, kCode, clientKey,
                             SystemRandom::shared());
    state.PauseTiming();
    const SrpClient::Response response =
        phone.respond(username, kCode, server.salt(), server.publicKey());
    const nlohmann::json proof{{"type", "pairingProof"},
                               {"requestID", kRequestID},
                               {"proof", base64Encode(response.proof)}};
    state.ResumeTiming();
    const nlohmann::json challenge = server.challenge();
    benchmark::DoNotOptimize(challenge);
    std::string serverProof = server.verify(proof);
    benchmark::DoNotOptimize(serverProof);
  }
}
BENCHMARK(BM_ServerSideOfOnePairing)->Unit(benchmark::kMillisecond);

// The host's side of one pairing through its message path: the request line, the user's
// approval and the proof line, ending in "paired" (with the registry write). The phone's SRP
// work, the connection set-up and the 5 s between requests are paused.
void BM_HostSideOfOnePairing(benchmark::State& state) {
  test::FakeHostWorld world;
  const SrpClient phone(CodePairing::configuration(), SystemRandom::shared());
  const std::string username =
      CodePairing::username(kRequestID, kClientID, world.host->identity()->fingerprint());
  const std::string request =
      nlohmann::json{{"type", "pairingRequest"}, {"requestID", kRequestID},
                     {"clientID", kClientID},    {"clientName", "Bench"},
                     {"codeOnPhone", true},      {"publicKey", base64Encode(phone.publicKey())}}
          .dump() +
      "\n";
  for (auto _ : state) {
    state.PauseTiming();
    world.time.advanceSeconds(5);
    auto connection = world.connect();
    state.ResumeTiming();
    world.deliver(*connection, request);
    world.host->decidePairing(kRequestID, true, kCode);
    world.time.runUntilIdle();
    state.PauseTiming();
    std::optional<nlohmann::json> challenge;
    for (const auto& message : connection->sentMessages()) {
      if (message.value("type", "") == "pairingChallenge") challenge = message;
    }
    if (!challenge) {
      state.SkipWithError("no challenge");
      break;
    }
    const auto salt = base64DecodeStrict((*challenge)["salt"].get<std::string>());
    const auto serverKey = base64DecodeStrict((*challenge)["publicKey"].get<std::string>());
    const SrpClient::Response response = phone.respond(username, kCode, *salt, *serverKey);
    const std::string proof = nlohmann::json{{"type", "pairingProof"},
                                             {"requestID", kRequestID},
                                             {"proof", base64Encode(response.proof)}}
                                  .dump() +
                              "\n";
    state.ResumeTiming();
    world.deliver(*connection, proof);
    state.PauseTiming();
    if (connection->sentTypes().back() != "paired") {
      state.SkipWithError("not paired");
      break;
    }
    connection->cancel();
    world.time.runUntilIdle();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_HostSideOfOnePairing)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tovrane
