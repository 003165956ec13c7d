#pragma once

#include <optional>
#include <string>

namespace tovrane {

// Where the pairing window sends the user's decisions about a code-pairing request. Called on
// the main thread; an implementation hands the decision to the host queue and returns at once.
class PairingDecisions {
 public:
  virtual ~PairingDecisions() = default;

  // approved false declines. code is what the user typed when the phone shows the code; none
  // when this computer shows it and when declining.
  virtual void decidePairing(const std::string& requestID, bool approved,
                             const std::optional<std::string>& code) = 0;
};

}  // namespace tovrane
