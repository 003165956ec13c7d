#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovrane {

class Clock;
class RandomSource;

// A six-digit pairing code with its age: the legacy exchange's current code. Valid from when it
// is stored up to and including kValidity later, measured on the continuous clock so that
// neither a changed wall clock nor system sleep stretches it.
class PairCode {
 public:
  static constexpr std::chrono::seconds kValidity{120};
  static constexpr std::size_t kLength = 6;

  // "%06d" of a number drawn uniformly from 0 to 999,999 (leading zeros kept); nothing when the
  // random source fails.
  static std::optional<std::string> generate(RandomSource& random);
  // Exactly six bytes, each an ASCII digit.
  static bool isWellFormed(std::string_view text);

  // No code yet: expired.
  explicit PairCode(const Clock& clock) : clock_(clock) {}

  // Makes code the current one, valid from now.
  void store(std::string code);
  // Expires the current code at once (after a successful use).
  void retire() { created_.reset(); }

  // More than kValidity since the code was stored, or none stored.
  bool isExpired() const;
  // Exact byte-for-byte comparison: no trimming, no normalisation. Never true without a code.
  bool matches(std::string_view typed) const;
  const std::string& code() const { return code_; }

 private:
  const Clock& clock_;
  std::string code_;
  std::optional<std::chrono::nanoseconds> created_;
};

}  // namespace tovrane
