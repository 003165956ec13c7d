#pragma once

#include <string>

namespace tovrane {

// A code-pairing request waiting for the user of this computer to approve it.
struct CodePairingPrompt {
  std::string id{};  // the request's "requestID"
  std::string phoneName{};
  bool codeShownOnPhone = false;
  std::string deviceKind{};  // "iphone", "ipad" or "device"
  bool approved = false;
  std::string code{};

  bool operator==(const CodePairingPrompt&) const = default;
};

}  // namespace tovrane
