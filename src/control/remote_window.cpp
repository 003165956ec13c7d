/*
 * Builds the JSON window list for the phone, with names and titles cut to a bounded single line
 * and entries past kMaxListed dropped from the end.
 */
#include "control/remote_window.h"

#include <algorithm>

#include "base/base64.h"
#include "base/utf8.h"

namespace tovrane {

nlohmann::json RemoteWindow::dictionary() const {
  nlohmann::json entry = {
      {"id", id},        {"app", clipText(app)}, {"title", clipText(title)}, {"display", displayID},
      {"x", rect.x},     {"y", rect.y},          {"w", rect.width},          {"h", rect.height},
      {"front", isFront}};
  // An icon that is too large is left out, but its window is still listed.
  if (icon && icon->size() <= kMaxIconBytes) {
    entry["icon"] = base64Encode(std::span<const std::uint8_t>(*icon));
  }
  return entry;
}

nlohmann::json RemoteWindow::listMessage(const std::vector<RemoteWindow>& windows) {
  nlohmann::json list = nlohmann::json::array();
  for (std::size_t i = 0; i < windows.size() && i < kMaxListed; ++i) {
    list.push_back(windows[i].dictionary());
  }
  return {{"type", "windowList"}, {"windows", std::move(list)}};
}

std::string RemoteWindow::clipText(std::string_view text) {
  std::string line(text);
  // Done before trimming, which knows only spaces and tabs, so newlines at the ends go too.
  std::replace(line.begin(), line.end(), '\n', ' ');
  const std::string_view trimmed =
      utf8::trim(line, [](char32_t c) { return c == U' ' || c == U'\t'; });
  // Copied because the prefix views the local `line`.
  return std::string(utf8::graphemePrefixWithinBytes(trimmed, kMaxTextBytes));
}

}  // namespace tovrane
