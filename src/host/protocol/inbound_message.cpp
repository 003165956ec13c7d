#include "host/protocol/inbound_message.h"

#include <string>

namespace tovrane {

std::optional<InboundMessage> InboundMessage::fromObject(nlohmann::json object) {
  if (!object.is_object()) return std::nullopt;
  const auto type = object.find(kTypeKey);
  if (type == object.end() || !type->is_string()) return std::nullopt;
  return InboundMessage(std::make_shared<const nlohmann::json>(std::move(object)));
}

InboundMessage::InboundMessage(std::shared_ptr<const nlohmann::json> object)
    : object_(std::move(object)), type_(object_->find(kTypeKey)->get_ref<const std::string&>()) {}

const nlohmann::json* InboundMessage::find(std::string_view key) const {
  const auto member = object_->find(key);
  return member == object_->end() ? nullptr : &*member;
}

}  // namespace tovrane
