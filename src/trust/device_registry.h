#pragma once

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "trust/authorized_device.h"

namespace tovrane {

class RandomSource;
class SecureStore;

// The phones that may use this computer, oldest pairing first. Pairing issues a random bearer
// token that only the phone keeps; the registry stores its SHA-256. Every change is written to
// the secure store before it is made in memory, so a failed write changes nothing.
// Single owner; called on the host queue.
class DeviceRegistry {
 public:
  static constexpr std::string_view kDefaultAccount = "paired-devices.v2";
  static constexpr std::size_t kTokenBytes = 32;
  // Longer tokens are refused before hashing, so a peer cannot make the host hash megabytes.
  static constexpr std::size_t kMaxTokenBytes = 128;
  static constexpr std::size_t kMaxNameCharacters = 80;

  // The stored list could not be decoded, or a list could not be encoded.
  class FormatFailure : public std::exception {
   public:
    enum class Kind { decoding, encoding };
    explicit FormatFailure(Kind kind, std::string where = {})
        : kind_(kind), where_(std::move(where)) {}
    Kind kind() const { return kind_; }
    const char* what() const noexcept override;
    // The stored list's file and what is wrong with its bytes; empty for an encoding failure.
    const std::string& where() const { return where_; }

   private:
    Kind kind_;
    std::string where_;
  };

  // Loads the list stored under account. Throws SecureStore::Failure, or FormatFailure when the
  // stored list is corrupt; the stored item is then left exactly as it is.
  DeviceRegistry(SecureStore& store, RandomSource& random, const Clock& clock,
                 std::string account = std::string(kDefaultAccount));

  // Pairs the phone (replacing an earlier pairing of the same id, which moves it to the end)
  // and returns its new token: 32 random bytes as padded base64. Throws SecureStore::Failure
  // (also when no random bytes could be had) or FormatFailure; nothing changes then.
  std::string authorize(std::string_view id, std::string_view name);
  // Stores list and then makes it the registry's list. Throws as authorize does.
  void save(std::vector<AuthorizedDevice> list);
  // The first device whose token hash matches, compared in constant time.
  std::optional<AuthorizedDevice> deviceForToken(std::string_view token) const;
  // Removes the device; stores the list also when the id was not paired. Throws as save does.
  void revoke(std::string_view id);

  const std::vector<AuthorizedDevice>& devices() const { return devices_; }
  const std::string& account() const { return account_; }

 private:
  SecureStore& store_;
  RandomSource& random_;
  const Clock& clock_;
  std::string account_;
  std::vector<AuthorizedDevice> devices_;
};

}  // namespace tovrane
