/*
 * Turns a JSON object with a string type member into a message whose copies share one constant
 * tree, and hands the tree's long strings to a spare-block pool when the last copy goes.
 */
#include "host/protocol/inbound_message.h"

#include <string>

namespace tovrane {

namespace {

// Walks array items and member values, not member names. Capacity decides rather than length,
// because the pool takes over the whole block.
void giveBigTexts(nlohmann::json& value, SpareBlocks& spares) {
  if (value.is_string()) {
    auto& text = value.get_ref<std::string&>();
    if (text.capacity() >= SpareBlocks::kMinBytes) spares.give(std::move(text));
  } else if (value.is_structured()) {
    for (auto& item : value) giveBigTexts(item, spares);
  }
}

}  // namespace

std::optional<InboundMessage> InboundMessage::fromObject(nlohmann::json object,
                                                         const std::weak_ptr<SpareBlocks>& spares) {
  if (!object.is_object()) return std::nullopt;
  const auto type = object.find(kTypeKey);
  if (type == object.end() || !type->is_string()) return std::nullopt;
  if (spares.expired()) {
    return InboundMessage(std::make_shared<const nlohmann::json>(std::move(object)));
  }
  // Built non-const here, so the last owner may take its texts back before deleting it.
  return InboundMessage(std::shared_ptr<const nlohmann::json>(
      new nlohmann::json(std::move(object)), [spares](const nlohmann::json* tree) {
        auto* owned = const_cast<nlohmann::json*>(tree);
        // The pool is looked up only now, so a message may outlive it; its texts are then freed
        // with the tree.
        if (const auto kept = spares.lock()) giveBigTexts(*owned, *kept);
        delete owned;
      }));
}

// type_ views a string inside the shared tree, so it stays valid in copies. object_ has to be
// initialised first, and fromObject() has already checked what is dereferenced here.
InboundMessage::InboundMessage(std::shared_ptr<const nlohmann::json> object)
    : object_(std::move(object)), type_(object_->find(kTypeKey)->get_ref<const std::string&>()) {}

const nlohmann::json* InboundMessage::find(std::string_view key) const {
  const auto member = object_->find(key);
  return member == object_->end() ? nullptr : &*member;
}

}  // namespace tovrane
