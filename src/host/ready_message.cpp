/*
 * Builds two greetings from one set of fields: the paired message is the ready message with its
 * type replaced and a token added, so a field added to the first reaches both.
 */
#include "host/ready_message.h"

#include "host/message_gate.h"

namespace tovrane {

nlohmann::json readyMessage(const ReadyFields& fields) {
  // The connection fields come first, so an assignment below wins over a member of the same name.
  nlohmann::json message = connectionInfoMessage(fields.connection);
  message["type"] = "ready";
  message["name"] = fields.name;
  message["mac"] = fields.mac;
  message["hostID"] = fields.hostID;
  message["protocolVersion"] = MessageGate::kProtocolVersion;
  message["featureLevel"] = MessageGate::kFeatureLevel;
  message["naturalScroll"] = fields.naturalScroll;
  message["sessionID"] = fields.sessionID;
  message["remoteAccessEnabled"] = fields.remoteAccessEnabled;
  return message;
}

nlohmann::json pairedMessage(const ReadyFields& fields, const std::string& token) {
  nlohmann::json message = readyMessage(fields);
  message["type"] = "paired";
  message["token"] = token;
  return message;
}

}  // namespace tovrane
