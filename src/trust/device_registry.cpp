/*
 * Keeps the list of paired phones in memory and mirrors it as one JSON array under one account of
 * the secure store. The constructor decodes that array once; authorize() and revoke() each build a
 * changed copy and pass it to save(), which swaps it in after the store has accepted it. Lookups
 * work from memory alone, comparing the hash of the presented token with the stored hashes.
 */
#include "trust/device_registry.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/base64.h"
#include "base/random.h"
#include "base/utf8.h"
#include "platform/secret_store.h"
#include "trust/secure_store.h"

namespace tovrane {

namespace {

// Each failure names the item's file and what is wrong with its bytes.
std::vector<AuthorizedDevice> decodeList(std::string_view bytes, const std::string& location) {
  const auto failure = [&location](const std::string& problem) {
    return DeviceRegistry::FormatFailure(DeviceRegistry::FormatFailure::Kind::decoding,
                                         location + ": " + problem);
  };
  // Checked apart from the parse, which would also reject empty input but report it as not being
  // JSON.
  if (bytes.empty()) throw failure("the file is empty");
  // The false argument makes the parser return a discarded value instead of throwing, so bad text
  // is reported through FormatFailure with its location.
  const nlohmann::json value = nlohmann::json::parse(bytes, nullptr, false);
  if (value.is_discarded()) throw failure("the file is not JSON");
  if (!value.is_array()) throw failure("the file is not a list of paired devices");
  std::vector<AuthorizedDevice> devices;
  devices.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    std::optional<AuthorizedDevice> device = AuthorizedDevice::fromJson(value[i]);
    // Entries are counted from one, so value[0] is reported as "entry 1". A single bad entry
    // refuses the whole list rather than dropping that phone.
    if (!device) throw failure("entry " + std::to_string(i + 1) + " is not a paired device");
    devices.push_back(std::move(*device));
  }
  return devices;
}

std::string encodeList(const std::vector<AuthorizedDevice>& devices) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const AuthorizedDevice& device : devices) list.push_back(device.toJson());
  try {
    return list.dump();
  } catch (const nlohmann::json::exception&) {
    // Text that is not UTF-8 has no JSON form.
    throw DeviceRegistry::FormatFailure(DeviceRegistry::FormatFailure::Kind::encoding);
  }
}

std::vector<AuthorizedDevice> withoutId(const std::vector<AuthorizedDevice>& devices,
                                        std::string_view id) {
  std::vector<AuthorizedDevice> kept;
  // The extra slot is for the device that authorize() appends to the result.
  kept.reserve(devices.size() + 1);
  std::copy_if(devices.begin(), devices.end(), std::back_inserter(kept),
               [id](const AuthorizedDevice& device) { return device.id != id; });
  return kept;
}

}  // namespace

const char* DeviceRegistry::FormatFailure::what() const noexcept {
  return kind_ == Kind::decoding
             ? "The data couldn't be read because it isn't in the correct format."
             : "The data couldn't be written because it isn't in the correct format.";
}

DeviceRegistry::DeviceRegistry(SecureStore& store, RandomSource& random, const Clock& clock,
                               std::string account)
    : store_(store), random_(random), clock_(clock), account_(std::move(account)) {
  // An account with nothing stored gives an empty registry, whereas a stored but empty item throws
  // in decodeList.
  if (const std::optional<std::string> stored = store_.load(account_)) {
    devices_ = decodeList(*stored, store_.backend().itemLocation(account_));
  }
}

std::string DeviceRegistry::authorize(std::string_view id, std::string_view name) {
  // Both texts are checked before a token is made, and before the name is cut at a grapheme
  // boundary.
  if (!utf8::isValid(id) || !utf8::isValid(name)) {
    throw FormatFailure(FormatFailure::Kind::encoding);
  }
  std::array<std::uint8_t, kTokenBytes> bytes{};
  if (!random_.fill(bytes)) throw SecureStore::Failure(secret_status::kIo);
  // 32 bytes become 44 base64 characters, well under the limit of 128 that deviceForToken applies.
  std::string token = base64Encode(bytes);
  OPENSSL_cleanse(bytes.data(), bytes.size());

  AuthorizedDevice device{
      std::string(id), std::string(utf8::graphemePrefix(name, kMaxNameCharacters)),
      SecureStore::sha256Hex(token), AuthorizedDevice::secondsSinceReferenceDate(clock_.wallNow())};
  std::vector<AuthorizedDevice> list = withoutId(devices_, id);
  list.push_back(std::move(device));
  save(std::move(list));
  // Only the hash was stored, so this return value is the one chance to hand over the token; a
  // failed save throws before reaching it.
  return token;
}

void DeviceRegistry::save(std::vector<AuthorizedDevice> list) {
  // Encoding and storing can both throw, and devices_ must still hold the old list then.
  store_.save(encodeList(list), account_);
  devices_ = std::move(list);
}

std::optional<AuthorizedDevice> DeviceRegistry::deviceForToken(std::string_view token) const {
  if (token.size() > kMaxTokenBytes) return std::nullopt;
  const std::string hash = SecureStore::sha256Hex(token);
  // Every entry is compared, so the time taken does not tell where or whether a hash matched.
  const AuthorizedDevice* match = nullptr;
  for (const AuthorizedDevice& device : devices_) {
    // The length test comes first because CRYPTO_memcmp reads hash.size() bytes from both sides,
    // and a stored hash may be shorter.
    const bool equal = device.tokenHash.size() == hash.size() &&
                       CRYPTO_memcmp(device.tokenHash.data(), hash.data(), hash.size()) == 0;
    if (equal && match == nullptr) match = &device;
  }
  if (match == nullptr) return std::nullopt;
  return *match;
}

void DeviceRegistry::revoke(std::string_view id) { save(withoutId(devices_, id)); }

}  // namespace tovrane
