#pragma once

#include <map>
#include <mutex>
#include <string>

#include "platform/settings.h"

namespace tovrane {

// Settings kept in memory only, for tests. Thread-safe like the real store.
class MemorySettings final : public Settings {
 public:
  MemorySettings() = default;

  std::optional<nlohmann::json> value(std::string_view key) const override;
  void setValue(std::string_view key, nlohmann::json value) override;
  void remove(std::string_view key) override;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, nlohmann::json, std::less<>> values_;
};

}  // namespace tovrane
