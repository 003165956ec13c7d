#include "reach/ip_address.h"

#include <arpa/inet.h>

#include <cstring>

namespace tovrane {

namespace {

// The longest literal inet_pton accepts is a full IPv6 address with an IPv4 tail (45 bytes);
// anything longer is refused before it is copied.
constexpr std::size_t kLongestLiteral = INET6_ADDRSTRLEN - 1;

// inet_pton reads a NUL-terminated string, so a view is copied first; an embedded NUL would
// otherwise hide the rest of the text from the parser.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> parseWith(int family, std::string_view text) {
  if (text.size() > kLongestLiteral || text.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  char terminated[kLongestLiteral + 1] = {};
  std::memcpy(terminated, text.data(), text.size());
  std::array<std::uint8_t, N> bytes{};
  if (inet_pton(family, terminated, bytes.data()) != 1) return std::nullopt;
  return bytes;
}

}  // namespace

std::optional<IPv4Bytes> parseIPv4Address(std::string_view text) {
  return parseWith<4>(AF_INET, text);
}

std::optional<IPv6Bytes> parseIPv6Address(std::string_view text) {
  return parseWith<16>(AF_INET6, text);
}

std::optional<std::string> normalizeAddress(std::string_view text) {
  if (const auto v4 = parseIPv4Address(text)) {
    return std::to_string((*v4)[0]) + "." + std::to_string((*v4)[1]) + "." +
           std::to_string((*v4)[2]) + "." + std::to_string((*v4)[3]);
  }
  if (const auto v6 = parseIPv6Address(text)) {
    char buffer[INET6_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET6, v6->data(), buffer, sizeof buffer) == nullptr) return std::nullopt;
    return std::string(buffer);
  }
  return std::nullopt;
}

}  // namespace tovrane
