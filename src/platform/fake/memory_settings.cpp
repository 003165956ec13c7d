/*
 * Stores JSON values by key in a map, with each operation holding the mutex throughout and value()
 * returning a copy.
 */
#include "platform/fake/memory_settings.h"

namespace tovrane {

std::optional<nlohmann::json> MemorySettings::value(std::string_view key) const {
  std::lock_guard lock(mutex_);
  const auto found = values_.find(key);
  if (found == values_.end()) return std::nullopt;
  return found->second;
}

void MemorySettings::setValue(std::string_view key, nlohmann::json value) {
  std::lock_guard lock(mutex_);
  values_.insert_or_assign(std::string(key), std::move(value));
}

void MemorySettings::remove(std::string_view key) {
  std::lock_guard lock(mutex_);
  // Removing a key that is not there does nothing.
  if (const auto found = values_.find(key); found != values_.end()) values_.erase(found);
}

}  // namespace tovrane
