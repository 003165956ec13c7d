#include "trust/secure_store.h"

#include <openssl/evp.h>

#include "platform/secret_store.h"

namespace tovrane {

using namespace secret_status;

SecureStore::Failure::Failure(std::int32_t status)
    : status_(status),
      description_("Keychain error (" + std::to_string(status) +
                   "). Credentials were not changed.") {}

std::optional<std::string> SecureStore::load(std::string_view account) {
  std::string data;
  const std::int32_t status = backend_.read(account, data);
  if (status == kItemNotFound) return std::nullopt;
  if (status != kSuccess) throw Failure(status);
  return data;
}

void SecureStore::save(std::string_view data, std::string_view account) {
  std::int32_t status = backend_.update(account, data);
  if (status == kItemNotFound) status = backend_.add(account, data);
  if (status != kSuccess) throw Failure(status);
  // Only bytes that come back unchanged count as written.
  const std::optional<std::string> stored = load(account);
  if (!stored || *stored != data) throw Failure(kIo);
}

std::array<std::uint8_t, 32> SecureStore::sha256(std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, 32> digest{};
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size()) {
    // Only a broken crypto library gets here; a wrong hash must never pass as a right one.
    std::terminate();
  }
  return digest;
}

std::array<std::uint8_t, 32> SecureStore::sha256(std::string_view data) {
  return sha256(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

std::string SecureStore::hexString(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0f]);
  }
  return text;
}

std::string SecureStore::sha256Hex(std::string_view text) { return hexString(sha256(text)); }

}  // namespace tovrane
