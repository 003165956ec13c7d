#pragma once

#include "platform/downloads_folder.h"

namespace tovrane {

// A Downloads folder at a path the test chooses (none until it does, so no test writes into a
// real home), with as much free space as the test says.
class FakeDownloadsFolder final : public DownloadsFolder {
 public:
  std::filesystem::path location() const override { return location_; }
  std::optional<std::uint64_t> availableBytes() const override { return available_; }

  void setLocation(std::filesystem::path location) { location_ = std::move(location); }
  void setAvailableBytes(std::optional<std::uint64_t> bytes) { available_ = bytes; }

 private:
  std::filesystem::path location_;
  std::optional<std::uint64_t> available_ = std::uint64_t{1} << 40;
};

}  // namespace tovrane
