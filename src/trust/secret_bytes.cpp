/*
 * Replaces, compares and wipes secret bytes; both assignments wipe the old contents before the
 * vector can free or reuse their memory.
 */
#include "trust/secret_bytes.h"

#include <openssl/crypto.h>

namespace tovrane {

SecretBytes& SecretBytes::operator=(const SecretBytes& other) {
  // Without this check, assigning an object to itself would wipe the value to be copied.
  if (this != &other) {
    wipe();
    bytes_ = other.bytes_;
  }
  return *this;
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    wipe();
    bytes_ = std::move(other.bytes_);
  }
  return *this;
}

bool SecretBytes::equals(std::span<const std::uint8_t> other) const {
  return other.size() == bytes_.size() &&
         CRYPTO_memcmp(bytes_.data(), other.data(), bytes_.size()) == 0;
}

void SecretBytes::wipe() {
  // Cleansing must come before clear(), which sets the size to zero.
  if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
  bytes_.clear();
}

}  // namespace tovrane
