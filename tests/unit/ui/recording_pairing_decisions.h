/*
 * Gives the pairing tests a decision sink that keeps what it is told, in order, and a builder for
 * the prompts they feed in.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/code_pairing_prompt.h"
#include "host/pairing_decisions.h"

namespace tovrane::test {

struct PairingDecision {
  std::string requestID;
  bool approved;
  std::optional<std::string> code;
  // Lets a test compare a whole list of decisions at once, including whether a code was absent or
  // merely empty.
  bool operator==(const PairingDecision&) const = default;
};

// Records each decision the pairing window or its model makes.
class RecordingPairingDecisions final : public PairingDecisions {
 public:
  void decidePairing(const std::string& requestID, bool approved,
                     const std::optional<std::string>& code) override {
    decisions.push_back({requestID, approved, code});
  }
  std::vector<PairingDecision> decisions;
};

// The defaults describe a fresh request, not yet approved and without a code, so tests spell out
// only what differs.
inline CodePairingPrompt pairingPrompt(std::string id, bool codeShownOnPhone, bool approved = false,
                                       std::string code = "") {
  return CodePairingPrompt{.id = std::move(id),
                           .phoneName = "Anna iPhone-ja",
                           .codeShownOnPhone = codeShownOnPhone,
                           .deviceKind = "iphone",
                           .approved = approved,
                           .code = std::move(code)};
}

}  // namespace tovrane::test
