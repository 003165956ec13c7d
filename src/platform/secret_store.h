#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tovrane {

// Status numbers of secret-store operations. They are the keychain's own codes, because the host
// shows them to the user ("Keychain error (-25300). ...") and they must mean the same everywhere.
namespace secret_status {
inline constexpr std::int32_t kSuccess = 0;
inline constexpr std::int32_t kIo = -36;       // errSecIO: I/O failure or a write that reads back wrong
inline constexpr std::int32_t kParam = -50;    // errSecParam: an account name the store cannot hold
inline constexpr std::int32_t kRefused = -61;  // errSecWrPerm: item or folder not ours, or a symlink
inline constexpr std::int32_t kDuplicateItem = -25299;  // errSecDuplicateItem
inline constexpr std::int32_t kItemNotFound = -25300;   // errSecItemNotFound
inline constexpr std::int32_t kDecode = -26275;         // errSecDecode
}  // namespace secret_status

// The user's private store of small secret items, each under a plain account name (the keychain's
// generic-password items of one service). Operations are synchronous and are called from one
// queue at a time.
class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // The item's bytes into data; kItemNotFound when there is no item.
  virtual std::int32_t read(std::string_view account, std::string& data) = 0;
  // Creates the item; kDuplicateItem when it exists already.
  virtual std::int32_t add(std::string_view account, std::string_view data) = 0;
  // Replaces the item's bytes; kItemNotFound when there is no item.
  virtual std::int32_t update(std::string_view account, std::string_view data) = 0;
  // Keeps the item's bytes under a name no account reaches, so the account is free again and a
  // person can still recover what was there; kItemNotFound when there is no item. keptAt, when
  // given, receives where the bytes now are.
  virtual std::int32_t moveAside(std::string_view account, std::string* keptAt = nullptr) = 0;

  // Where the account's item lives, as a person would look for it (a file's path).
  virtual std::string itemLocation(std::string_view account) const { return std::string(account); }
  // What is wrong with the item or its folder now, in a few words ("is a folder, not a file");
  // empty when nothing can be told.
  virtual std::string itemProblem(std::string_view account) const {
    (void)account;
    return {};
  }
};

}  // namespace tovrane
