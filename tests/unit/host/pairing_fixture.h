#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "gate_fixture.h"
#include "trust/srp_client.h"

namespace tovrane::test {

// A started host with one paired phone (GateFixture) and phones that play their side of code
// pairing with our own SRP client.
class PairingFixture : public GateFixture {
 protected:
  // A phone that wants to pair: its connection, the ids of its request and its SRP role.
  struct PairingPhone {
    std::shared_ptr<FakeConnection> connection;
    std::string requestID;
    std::string clientID;
    std::unique_ptr<SrpClient> srp;
    bool codeOnPhone = false;
  };
  // Connects a phone from address; each call gets new ids.
  PairingPhone pairingPhone(const std::string& address = "192.168.1.30", bool codeOnPhone = false);
  // The phone's "pairingRequest" with every field right.
  static nlohmann::json requestMessage(const PairingPhone& phone);
  // Sends the message and returns what the host answered (leaving out "connectionInfo").
  std::vector<nlohmann::json> exchange(FakeConnection& connection, const nlohmann::json& message);
  // The request sent and accepted: the prompt is up and nothing was answered.
  void requestAccepted(PairingPhone& phone);
  // The user's decision through the host's decisions entry, run until idle.
  void decide(const std::string& requestID, bool approved,
              std::optional<std::string> code = std::nullopt);
  // The proof the phone sends for a challenge when the user entered `code`.
  nlohmann::json proofMessage(const PairingPhone& phone, const nlohmann::json& challenge,
                              const std::string& code) const;
  // Request, approval and proof with the right code: the host's "paired".
  nlohmann::json pair(PairingPhone& phone);
  // The last message of this type the phone was sent.
  static std::optional<nlohmann::json> lastOfType(const FakeConnection& connection,
                                                  const std::string& type);
  std::size_t failureCount() const;

  int nextID_ = 0;
};

std::vector<std::string> typesOf(const std::vector<nlohmann::json>& replies);

}  // namespace tovrane::test
