/*
 * Turns a device's secret into its relay topic and message key. keys calls derive twice with
 * different info labels, which gives two independent values from one secret, so the topic, which
 * the relay sees, does not reveal the key. The salt and both labels must match on the phone, or
 * the two sides end up on different topics with different keys.
 */
#include "reach/p2p/signal_keys.h"

#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <memory>

namespace tovrane::P2PSignal {

std::string salt() {
  // Two pieces, so the whole text is not one searchable constant of the binary.
  const std::string product = "tovrane-";
  const std::string version = "p2p-v1";
  return product + version;
}

std::optional<std::vector<std::uint8_t>> derive(std::string_view info, std::size_t count,
                                                std::string_view secret) {
  std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr),
                                                        EVP_KDF_free);
  if (!kdf) return std::nullopt;
  std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> context(EVP_KDF_CTX_new(kdf.get()),
                                                                    EVP_KDF_CTX_free);
  if (!context) return std::nullopt;
  // The parameters below point into these copies instead of owning the bytes, and they take
  // non-const pointers, so the copies must live until the derivation is done.
  std::string saltBytes = salt();
  std::string keyBytes(secret);
  std::string infoBytes(info);
  char digest[] = "SHA256";
  // A length of 0 in its parameter makes OpenSSL measure the string itself.
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, keyBytes.data(), keyBytes.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, saltBytes.data(), saltBytes.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, infoBytes.data(), infoBytes.size()),
      OSSL_PARAM_construct_end()};
  std::vector<std::uint8_t> out(count);
  if (EVP_KDF_derive(context.get(), out.data(), out.size(), params) != 1) return std::nullopt;
  return out;
}

std::optional<Keys> keys(std::string_view secret) {
  const auto topicBytes = derive("topic", 16, secret);
  const auto keyBytes = derive("message", 32, secret);
  if (!topicBytes || !keyBytes) return std::nullopt;
  static constexpr char kHex[] = "0123456789abcdef";
  Keys keys;
  keys.topic = "tq-";
  // High half first: the byte 0xa7 becomes "a7", so 16 bytes give 32 digits.
  for (const std::uint8_t byte : *topicBytes) {
    keys.topic += kHex[byte >> 4];
    keys.topic += kHex[byte & 0x0f];
  }
  // The 32 bytes requested above must equal the size of Keys::key; more would write past its end.
  std::copy(keyBytes->begin(), keyBytes->end(), keys.key.begin());
  return keys;
}

}  // namespace tovrane::P2PSignal
