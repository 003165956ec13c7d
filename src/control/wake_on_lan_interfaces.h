#pragma once

#include <optional>
#include <string>
#include <vector>

#include "control/wake_on_lan_info.h"
#include "platform/network_interfaces.h"

namespace tovrane::WakeOnLAN {

// The interfaces a magic packet can come in through are the physical ones (Ethernet, Wi-Fi);
// every function here looks only at those that are up.

// Hardware addresses of the physical interfaces that have an IPv4 address, ordered by
// interface name in plain text order ("eth10" before "eth2").
std::vector<std::string> ethernetInterfaces(const std::vector<NetworkInterface>& interfaces);

// The private-use and link-local IPv4 addresses of the physical interfaces, in system order.
std::vector<InterfaceIPv4Address> ipv4Interfaces(const std::vector<NetworkInterface>& interfaces);

// Whether the computer wakes on a magic packet: true when one interface of ethernetInterfaces
// does, false when none does and at least one was read, nothing when none could be read.
std::optional<bool> readWakeOnNetworkSetting(const std::vector<NetworkInterface>& interfaces);

// The whole wake information from one reading of the interfaces. Blocks briefly (it reads
// /sys and asks the drivers); run it off the host queue.
Info currentInfo(const NetworkInterfaces& source);

// The hardware address of the default-route interface in canonical form; the empty text when
// there is no default route or its interface has no usable address.
std::string primaryMACAddress(const NetworkInterfaces& source);

}  // namespace tovrane::WakeOnLAN
