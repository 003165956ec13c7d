#pragma once

#include <string>

namespace tovrane {

// The name the user gave this computer, as shown to people (it may hold spaces and any script).
class ComputerName {
 public:
  virtual ~ComputerName() = default;

  // Never empty while the system has any name at all.
  virtual std::string localizedName() const = 0;
};

}  // namespace tovrane
