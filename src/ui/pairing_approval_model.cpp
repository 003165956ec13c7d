/*
 * Follows the published pairing prompt and turns what the user types and presses into decisions on
 * it. The stage is worked out from the prompt at each call, so it cannot lag behind it. A decision
 * leaves the prompt as it is; the stage moves on when setPrompt brings the next one.
 */
#include "ui/pairing_approval_model.h"

#include "host/pairing_decisions.h"

namespace tovrane {
namespace {

constexpr std::size_t kCodeLength = 6;

}  // namespace

std::string filterPairingCode(std::string_view text) {
  std::string digits;
  for (char c : text) {
    // Stops at the sixth digit, so "12a34567" gives "123456".
    if (digits.size() == kCodeLength) break;
    // Bytes of multi-byte characters are never in '0'..'9', so other scripts' digits drop out.
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  return digits;
}

PairingApprovalModel::PairingApprovalModel(PairingDecisions& decisions) : decisions_(decisions) {}

void PairingApprovalModel::setPrompt(std::optional<CodePairingPrompt> prompt) {
  const auto idOf = [](const std::optional<CodePairingPrompt>& p) {
    return p ? std::optional<std::string>(p->id) : std::nullopt;
  };
  // The same request published again, for example once approved, keeps the typed code.
  if (idOf(prompt) != idOf(prompt_)) code_.clear();
  prompt_ = std::move(prompt);
}

PairingApprovalModel::Stage PairingApprovalModel::stage() const {
  if (!prompt_) return Stage::noPrompt;
  if (!prompt_->approved) {
    return prompt_->codeShownOnPhone ? Stage::awaitingPhoneCode : Stage::awaitingAcceptance;
  }
  return prompt_->code.empty() ? Stage::verifying : Stage::showingCode;
}

const std::string& PairingApprovalModel::editCode(std::string_view text) {
  code_ = filterPairingCode(text);
  return code_;
}

bool PairingApprovalModel::canConnect() const {
  return stage() == Stage::awaitingPhoneCode && code_.size() == kCodeLength;
}

void PairingApprovalModel::connect() {
  // Also protects the use of prompt_ below, since the stage it asks for exists only with a prompt.
  if (!canConnect()) return;
  decisions_.decidePairing(prompt_->id, true, code_);
  code_.clear();
}

void PairingApprovalModel::respond(bool approved) {
  if (!prompt_) return;
  decisions_.decidePairing(prompt_->id, approved, std::nullopt);
}

void PairingApprovalModel::declinePendingPrompt() { respond(false); }

}  // namespace tovrane
