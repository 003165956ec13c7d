/*
 * Draws, keeps and checks the pairing code. Generating does not make a code current: store() does,
 * and starts its age.
 */
#include "trust/pair_code.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdio>

#include "base/clock.h"
#include "base/random.h"

namespace tovrane {

namespace {

constexpr std::uint64_t kCodeCount = 1'000'000;

}  // namespace

std::optional<std::string> PairCode::generate(RandomSource& random) {
  const std::optional<std::uint64_t> number = random.uniform(kCodeCount);
  if (!number) return std::nullopt;
  char text[16];
  // Padding keeps the length at six: 42 becomes "000042".
  std::snprintf(text, sizeof text, "%06u", static_cast<unsigned>(*number));
  return std::string(text);
}

bool PairCode::isWellFormed(std::string_view text) {
  return text.size() == kLength &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void PairCode::store(std::string code) {
  code_ = std::move(code);
  created_ = clock_.continuous();
}

bool PairCode::isExpired() const {
  // Exactly 120 s after storing, the code still counts as valid.
  return !created_ || clock_.continuous() - *created_ > kValidity;
}

// Looks at the digits only. A retired or expired code still matches, so callers must ask
// isExpired() as well.
bool PairCode::matches(std::string_view typed) const {
  // The length of a code is no secret; its digits are.
  return !code_.empty() && typed.size() == code_.size() &&
         CRYPTO_memcmp(typed.data(), code_.data(), typed.size()) == 0;
}

}  // namespace tovrane
