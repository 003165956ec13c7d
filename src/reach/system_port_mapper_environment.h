#pragma once

#include "reach/port_mapper_environment.h"

namespace tovrane {

class NetworkInterfaces;
class Settings;

// The port mapper's environment on this computer: the default gateway and global IPv6
// addresses of the interfaces, the STUN servers of the settings, the real network.
PortMapperEnvironment systemPortMapperEnvironment(const NetworkInterfaces& interfaces,
                                                  const Settings& settings);

}  // namespace tovrane
