#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/code_pairing_prompt.h"

namespace tovrane {

class PairingDecisions;

// What the pairing window shows for the host's published prompt, and the decisions its buttons
// make. Main thread only; kept apart from the widgets so the rules can be tested without them.
class PairingApprovalModel {
 public:
  enum class Stage {
    noPrompt,
    // Not approved yet; this computer will show the code once the user accepts.
    awaitingAcceptance,
    // Not approved yet; the user types the code the phone shows.
    awaitingPhoneCode,
    // Approved; the user types this computer's code into the phone.
    showingCode,
    // Approved with the phone's code; the phone's proof is awaited.
    verifying,
  };

  explicit PairingApprovalModel(PairingDecisions& decisions);

  // Follows the published prompt. A prompt with another request id (or none) empties the code
  // typed for the previous one.
  void setPrompt(std::optional<CodePairingPrompt> prompt);
  const std::optional<CodePairingPrompt>& prompt() const { return prompt_; }
  Stage stage() const;

  // Keeps only the ASCII digits of the edited text, at most six; returns what is kept.
  const std::string& editCode(std::string_view text);
  const std::string& code() const { return code_; }
  // "Csatlakoztatás" is enabled only with exactly six digits typed.
  bool canConnect() const;

  // "Csatlakoztatás": approves with the typed code, then empties the field.
  void connect();
  // "Elfogadom" (true) or "Mégse" (false).
  void respond(bool approved);
  // The user closed the window: whatever state the request is in, it is declined.
  void declinePendingPrompt();

 private:
  PairingDecisions& decisions_;
  std::optional<CodePairingPrompt> prompt_;
  std::string code_;
};

// The digits of text in order ("0" to "9" only: full-width and other scripts' digits are
// dropped), at most the first six.
std::string filterPairingCode(std::string_view text);

}  // namespace tovrane
