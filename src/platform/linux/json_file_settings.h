#pragma once

#include <filesystem>
#include <mutex>

#include "platform/settings.h"

namespace tovrane {

// Settings stored as one JSON object in a file. Every change is written at once (atomically);
// values keep their JSON kind. Safe from any thread.
//
// A file that cannot be read or is not a JSON object is reported on standard error and the
// settings start empty. Such a file is never overwritten: before the first change is written
// it is renamed to "<file>.corrupt-<UTC time>" beside it. A failed write is reported on
// standard error; the value stays in memory and the next change writes everything again.
class JsonFileSettings final : public Settings {
 public:
  // $XDG_CONFIG_HOME/tovrane/settings.json.
  static std::filesystem::path defaultPath();

  explicit JsonFileSettings(std::filesystem::path path = defaultPath());

  std::optional<nlohmann::json> value(std::string_view key) const override;
  void setValue(std::string_view key, nlohmann::json value) override;
  void remove(std::string_view key) override;

  const std::filesystem::path& path() const { return path_; }

 private:
  void load();
  void persistLocked();
  bool setAsideUnusableFileLocked();

  const std::filesystem::path path_;
  mutable std::mutex mutex_;
  nlohmann::json values_ = nlohmann::json::object();
  // The file on disk could not be used; it must be kept before anything replaces it.
  bool mustSetAside_ = false;
};

}  // namespace tovrane
