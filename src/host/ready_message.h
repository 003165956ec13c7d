#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "host/connection_info_message.h"

namespace tovrane {

// What "ready" tells a phone whose "hello" authenticated its connection.
struct ReadyFields {
  std::string name;  // the computer's name, else the service name
  std::string mac;   // "" when unknown
  std::string hostID;
  bool naturalScroll = true;
  std::string sessionID;
  bool remoteAccessEnabled = false;
  ConnectionInfo connection;
};

// {"type":"ready", ...} with the protocol version, the feature level, the reachability fields and
// the wake fields.
nlohmann::json readyMessage(const ReadyFields& fields);
// {"type":"paired", ...}: what "ready" says, and the bearer token the pairing issued.
nlohmann::json pairedMessage(const ReadyFields& fields, const std::string& token);

}  // namespace tovrane
