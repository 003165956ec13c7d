#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrane::P2PSignal {

// What one paired device's secret (its token hash) gives both sides: the relay topic its offers
// and answers travel on, and the key that seals them.
struct Keys {
  // "tq-" and 32 lower-case hex digits.
  std::string topic;
  std::array<std::uint8_t, 32> key{};

  bool operator==(const Keys&) const = default;
};

// Every phone derives with the same salt; the README states it.
std::string salt();

// HKDF-SHA256 of the secret's bytes with the shared salt; nullopt when the library fails.
std::optional<std::vector<std::uint8_t>> derive(std::string_view info, std::size_t count,
                                                std::string_view secret);

std::optional<Keys> keys(std::string_view secret);

}  // namespace tovrane::P2PSignal
