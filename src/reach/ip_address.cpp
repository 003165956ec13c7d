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
  // An empty view may have no data at all, and memcpy from null is undefined even for 0 bytes.
  if (text.empty() || text.size() > kLongestLiteral ||
      text.find('\0') != std::string_view::npos) {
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

std::string addressText(const IPv4Bytes& bytes) {
  return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." +
         std::to_string(bytes[2]) + "." + std::to_string(bytes[3]);
}

std::string addressText(const IPv6Bytes& bytes) {
  char buffer[INET6_ADDRSTRLEN] = {};
  inet_ntop(AF_INET6, bytes.data(), buffer, sizeof buffer);
  return buffer;
}

std::optional<std::string> normalizeAddress(std::string_view text) {
  if (const auto v4 = parseIPv4Address(text)) return addressText(*v4);
  if (const auto v6 = parseIPv6Address(text)) return addressText(*v6);
  return std::nullopt;
}

}  // namespace tovrane
