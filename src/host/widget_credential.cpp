/*
 * Converts a widget's credential to JSON and back, with the same three keys on both sides.
 */
#include "host/widget_credential.h"

#include "base/keyed_json_reader.h"

namespace tovrane {

nlohmann::ordered_json WidgetCredential::encoded() const {
  // The ordered type keeps the keys in the order they are added; plain json would sort them by
  // name.
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["token"] = token;
  object["fingerprint"] = fingerprint;
  object["clientID"] = clientID;
  return object;
}

Decoded<WidgetCredential> WidgetCredential::decode(const nlohmann::json& encoded) {
  KeyedJsonReader reader(encoded);
  WidgetCredential credential{
      .token = reader.requiredString("token"),
      .fingerprint = reader.requiredString("fingerprint"),
      .clientID = reader.requiredString("clientID"),
  };
  // Checked once after all three reads, so a credential with a failed field is never returned.
  if (reader.error()) return *reader.error();
  return credential;
}

}  // namespace tovrane
