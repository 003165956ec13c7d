#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tovrane {

class SecretStore;

// The host's store of small secrets (paired devices, host identifier, migrated legacy tokens),
// each under a plain account name, and the SHA-256 helpers that turn tokens and certificates
// into the lower-case hexadecimal the system stores and compares.
class SecureStore {
 public:
  // A failed keychain operation or secure-random request. The text is never translated.
  class Failure : public std::exception {
   public:
    explicit Failure(std::int32_t status, std::string where = {});
    std::int32_t status() const { return status_; }
    // "Keychain error (N). Credentials were not changed."
    const char* what() const noexcept override { return description_.c_str(); }
    const std::string& description() const { return description_; }
    // The item's file and what is wrong with it, for the user's own eyes (the log and the
    // panel), never for a phone; empty when the failure concerns no one item.
    const std::string& where() const { return where_; }

   private:
    std::int32_t status_;
    std::string description_;
    std::string where_;
  };

  explicit SecureStore(SecretStore& backend) : backend_(backend) {}

  SecretStore& backend() const { return backend_; }
  // The item's file and, when something about it can be told, what is wrong with it.
  std::string describeItem(std::string_view account) const;

  // The item's bytes, or nullopt when the account has none. Throws Failure.
  std::optional<std::string> load(std::string_view account);
  // Replaces or creates the item, then reads it back; a read-back that differs throws
  // Failure(-36). Throws Failure.
  void save(std::string_view data, std::string_view account);

  static std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> data);
  static std::array<std::uint8_t, 32> sha256(std::string_view data);
  // Each byte as two lower-case hexadecimal digits, no separators.
  static std::string hexString(std::span<const std::uint8_t> bytes);
  // hexString(sha256(text)): the text's bytes exactly as given.
  static std::string sha256Hex(std::string_view text);

 private:
  SecretStore& backend_;
};

}  // namespace tovrane
