#pragma once

#include <optional>
#include <string>

#include "ui/pairing_decisions.h"

namespace tovrane {

// For builds whose host cannot receive pairing requests: no prompt ever appears, so no decision
// can be made either.
class NoPairingDecisions final : public PairingDecisions {
 public:
  void decidePairing(const std::string&, bool, const std::optional<std::string>&) override {}
};

}  // namespace tovrane
