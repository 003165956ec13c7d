/*
 * Keeps small secrets through a backend that answers with status codes, and turns those codes into
 * results or a thrown Failure. A missing item is an ordinary empty result when loading and the cue
 * to create it when saving; other failing statuses throw. Saving ends by going through load(), so
 * its read-back follows the same rules. The hashing helpers touch no stored item and reuse one
 * digest context per thread.
 */
#include "trust/secure_store.h"

#include <openssl/evp.h>

#include <memory>

#include "platform/secret_store.h"

namespace tovrane {

using namespace secret_status;

SecureStore::Failure::Failure(std::int32_t status, std::string where)
    : status_(status),
      description_("Keychain error (" + std::to_string(status) +
                   "). Credentials were not changed."),
      where_(std::move(where)) {}

std::string SecureStore::describeItem(std::string_view account) const {
  std::string problem = backend_.itemProblem(account);
  // The plain location is the fallback for when the backend names no problem with the item.
  return problem.empty() ? backend_.itemLocation(account) : problem;
}

std::optional<std::string> SecureStore::load(std::string_view account) {
  std::string data;
  const std::int32_t status = backend_.read(account, data);
  if (status == kItemNotFound) return std::nullopt;
  if (status != kSuccess) throw Failure(status, describeItem(account));
  return data;
}

void SecureStore::save(std::string_view data, std::string_view account) {
  std::int32_t status = backend_.update(account, data);
  // Adding follows only a missing item; after any other update error it would replace the status
  // that tells the cause.
  if (status == kItemNotFound) status = backend_.add(account, data);
  if (status != kSuccess) throw Failure(status, describeItem(account));
  // Only bytes that come back unchanged count as written.
  const std::optional<std::string> stored = load(account);
  // An item that has vanished since the write fails here just like one with different bytes.
  if (!stored || *stored != data) {
    throw Failure(kIo, backend_.itemLocation(account) + " did not read back as written");
  }
}

namespace {

// Fetched once: an implicit fetch by name on every call costs more than hashing a token.
const EVP_MD* sha256Algorithm() {
  static EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return algorithm;
}

struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// One reusable context per thread, so that hashing a line's token allocates nothing.
EVP_MD_CTX* threadDigestContext() {
  thread_local const std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
  return context.get();
}

}  // namespace

std::array<std::uint8_t, 32> SecureStore::sha256(std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, 32> digest{};
  unsigned int length = 0;
  EVP_MD_CTX* context = threadDigestContext();
  const EVP_MD* algorithm = sha256Algorithm();
  // Initialising sets the reused context up afresh, so nothing of the thread's previous hash
  // enters this one. The length check confirms that all 32 bytes were written.
  if (context == nullptr || algorithm == nullptr ||
      EVP_DigestInit_ex2(context, algorithm, nullptr) != 1 ||
      EVP_DigestUpdate(context, data.data(), data.size()) != 1 ||
      EVP_DigestFinal_ex(context, digest.data(), &length) != 1 || length != digest.size()) {
    // Only a broken crypto library gets here; a wrong hash must never pass as a right one.
    std::terminate();
  }
  return digest;
}

std::array<std::uint8_t, 32> SecureStore::sha256(std::string_view data) {
  // Views the characters as bytes without copying them; no terminating zero is hashed.
  return sha256(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

std::string SecureStore::hexString(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    // The high half goes first: 0xa7 gives "a7", and 0x05 keeps its zero as "05".
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0f]);
  }
  return text;
}

// The result has 64 digits, two for each of the 32 digest bytes.
std::string SecureStore::sha256Hex(std::string_view text) { return hexString(sha256(text)); }

}  // namespace tovrane
