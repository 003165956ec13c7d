#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display_source.h"

namespace tovrane {

// One window as the phone's window switcher shows it.
struct RemoteWindow {
  static constexpr std::size_t kMaxTextBytes = 80;
  static constexpr std::size_t kMaxIconBytes = 8'000;
  static constexpr std::size_t kMaxListed = 40;

  std::uint32_t id = 0;
  std::string app;
  std::string title;
  std::uint32_t displayID = 0;
  // The visible part on that display, as fractions of it.
  DisplayBounds rect;
  // The first listed window of the frontmost application.
  bool isFront = false;
  // The application's icon, on its first listed window only.
  std::optional<std::vector<std::uint8_t>> icon;

  bool operator==(const RemoteWindow&) const = default;

  nlohmann::json dictionary() const;
  // {"type":"windowList","windows":[...]} of the first kMaxListed windows.
  static nlohmann::json listMessage(const std::vector<RemoteWindow>& windows);
  // One line: line feeds become spaces, spaces and tabs go from both ends, and whole
  // characters are kept up to kMaxTextBytes bytes.
  static std::string clipText(std::string_view text);
};

}  // namespace tovrane
