#include "control/download_name.h"

namespace tovrane {

std::optional<std::string> downloadName(std::string_view sent) {
  if (sent.find('\0') != std::string_view::npos) return std::nullopt;
  while (sent.ends_with('/')) sent.remove_suffix(1);
  if (const auto slash = sent.rfind('/'); slash != std::string_view::npos) {
    sent.remove_prefix(slash + 1);
  }
  if (sent.empty() || sent == "." || sent == "..") return std::nullopt;
  return std::string(sent);
}

std::string numberedName(const std::string& name, int n) {
  if (n <= 1) return name;
  const auto dot = name.rfind('.');
  const std::string suffix = " " + std::to_string(n);
  if (dot == std::string::npos || dot == 0) return name + suffix;
  return name.substr(0, dot) + suffix + name.substr(dot);
}

}  // namespace tovrane
