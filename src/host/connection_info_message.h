#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "control/wake_on_lan_info.h"

namespace tovrane {

// How a phone can reach this computer, as "ready", "paired" and "connectionInfo" carry it.
struct ConnectionInfo {
  std::string tailnetHost;  // the tailnet name, else this computer's tailnet address, else ""
  std::string tailnetIP;    // the first interface address in 100.64.0.0/10, else ""
  std::vector<std::string> directEndpoints;
  bool p2p = false;
  WakeOnLAN::Info wake;
};

// {"type":"connectionInfo", "tailnetHost", "tailnetIP", "directEndpoints", "p2p"} with the wake
// fields merged in.
nlohmann::json connectionInfoMessage(const ConnectionInfo& info);
// {"type":"connectionInfo"} with the wake fields alone, sent when only they changed.
nlohmann::json wakeOnlyConnectionInfoMessage(const WakeOnLAN::Info& wake);

}  // namespace tovrane
