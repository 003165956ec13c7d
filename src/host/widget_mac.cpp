/*
 * Converts a widget's computer record to JSON and back, omitting the optional addresses when they
 * are absent.
 */
#include "host/widget_mac.h"

#include "base/keyed_json_reader.h"

namespace tovrane {

nlohmann::ordered_json WidgetMac::encoded() const {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["id"] = id;
  object["name"] = name;
  // An absent value writes no key rather than null; decode() reads a missing key as absent, so the
  // record survives the round trip.
  if (serviceName) object["serviceName"] = *serviceName;
  if (tailnetHost) object["tailnetHost"] = *tailnetHost;
  return object;
}

Decoded<WidgetMac> WidgetMac::decode(const nlohmann::json& encoded) {
  KeyedJsonReader reader(encoded);
  WidgetMac mac{
      .id = reader.requiredString("id"),
      .name = reader.requiredString("name"),
      .serviceName = reader.optionalString("serviceName"),
      .tailnetHost = reader.optionalString("tailnetHost"),
  };
  // Checked after all four reads, before the record is handed out.
  if (reader.error()) return *reader.error();
  return mac;
}

}  // namespace tovrane
