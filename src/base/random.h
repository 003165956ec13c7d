#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tovrane {

// A source of secure random bytes. Injected wherever randomness reaches a peer or a secret
// (tokens, salts, SRP keys, pair codes), so tests can force edge cases.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // False when the system could not supply the bytes; the buffer is then unspecified.
  [[nodiscard]] virtual bool fill(std::span<std::uint8_t> out) = 0;

  std::optional<std::vector<std::uint8_t>> bytes(std::size_t count);
  // A uniform integer in [0, bound), without modulo bias; nullopt when bound is 0 or the
  // bytes are missing.
  std::optional<std::uint64_t> uniform(std::uint64_t bound);
};

// getrandom(2), the kernel's CSPRNG.
class SystemRandom final : public RandomSource {
 public:
  static SystemRandom& shared();
  [[nodiscard]] bool fill(std::span<std::uint8_t> out) override;
};

}  // namespace tovrane
