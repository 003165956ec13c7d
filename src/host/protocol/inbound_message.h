#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "base/spare_blocks.h"

namespace tovrane {

// One line a phone sent, parsed once: a JSON object whose "type" is a string. The gate, the
// validator and the handler all read this same value; copies share it and nobody can change it.
class InboundMessage {
 public:
  static constexpr std::string_view kTypeKey = "type";

  // Nothing unless `object` is a JSON object with a string "type". With `spares`, its big texts'
  // blocks go there when the last copy of the message goes.
  static std::optional<InboundMessage> fromObject(nlohmann::json object,
                                                  const std::weak_ptr<SpareBlocks>& spares = {});

  const nlohmann::json& json() const { return *object_; }
  std::string_view type() const { return type_; }
  // The member `key`, or nullptr when absent (a JSON null is present).
  const nlohmann::json* find(std::string_view key) const;

 private:
  explicit InboundMessage(std::shared_ptr<const nlohmann::json> object);

  std::shared_ptr<const nlohmann::json> object_;
  std::string_view type_;  // points into *object_
};

}  // namespace tovrane
