#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovrane {

class RandomSource;

// A 128-bit UUID. Text form is the canonical 8-4-4-4-12 hex, upper-case when written.
class Uuid {
 public:
  // A random (version 4) UUID; nullopt when no secure random bytes could be had.
  static std::optional<Uuid> random(RandomSource& source);
  static std::optional<Uuid> random();
  // Accepts exactly the 36-character 8-4-4-4-12 form, either case.
  static std::optional<Uuid> parse(std::string_view text);

  std::string toString() const;
  const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }
  bool operator==(const Uuid&) const = default;

 private:
  std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace tovrane
