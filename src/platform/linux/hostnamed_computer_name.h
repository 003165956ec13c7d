#pragma once

#include "platform/computer_name.h"

namespace tovrane {

// The pretty host name that systemd-hostnamed keeps (the one desktops let users edit), else the
// kernel's host name.
class HostnamedComputerName : public ComputerName {
 public:
  std::string localizedName() const override;
};

}  // namespace tovrane
