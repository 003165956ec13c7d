/*
 * Answers secret-store calls from a map in memory. Each of the four operations first goes through
 * takeFailure(), which counts the call and may hand back an injected status; the operation then
 * returns before it touches the items or its outputs. Otherwise the status follows from whether
 * the account is in the map. Read overrides come after injected failures and bypass the map, while
 * the other operations keep working on it.
 */
#include "platform/fake/fake_secret_store.h"

namespace tovrane {

using namespace secret_status;

std::optional<std::int32_t> FakeSecretStore::takeFailure(Operation operation) {
  ++calls_[operation];
  const auto found = failures_.find(operation);
  if (found == failures_.end()) return std::nullopt;
  const std::int32_t status = found->second.status;
  // A limited failure counts down and is erased with its last use: with times 2, two calls fail
  // and the third goes through. Without a limit the entry stays. The status was copied above
  // because erasing destroys it.
  if (found->second.remaining && --*found->second.remaining <= 0) failures_.erase(found);
  return status;
}

std::int32_t FakeSecretStore::read(std::string_view account, std::string& data) {
  if (const auto failure = takeFailure(Operation::read)) return *failure;
  if (readOverride_) {
    // The outer optional says that an override is set, the inner one whether it holds an item.
    if (!*readOverride_) return kItemNotFound;
    data = **readOverride_;
    return kSuccess;
  }
  const auto found = items.find(account);
  if (found == items.end()) return kItemNotFound;
  data = found->second;
  return kSuccess;
}

std::int32_t FakeSecretStore::add(std::string_view account, std::string_view data) {
  if (const auto failure = takeFailure(Operation::add)) return *failure;
  if (items.find(account) != items.end()) return kDuplicateItem;
  items.emplace(std::string(account), std::string(data));
  return kSuccess;
}

std::int32_t FakeSecretStore::update(std::string_view account, std::string_view data) {
  if (const auto failure = takeFailure(Operation::update)) return *failure;
  const auto found = items.find(account);
  if (found == items.end()) return kItemNotFound;
  found->second = std::string(data);
  return kSuccess;
}

std::int32_t FakeSecretStore::moveAside(std::string_view account, std::string* keptAt) {
  if (const auto failure = takeFailure(Operation::moveAside)) return *failure;
  const auto found = items.find(account);
  if (found == items.end()) return kItemNotFound;
  // The key and bytes are copied out first, since erase() invalidates found.
  if (keptAt != nullptr) *keptAt = "aside " + found->first;
  asideItems.emplace_back(found->first, found->second);
  items.erase(found);
  return kSuccess;
}

void FakeSecretStore::failOperation(Operation operation, std::int32_t status,
                                    std::optional<int> times) {
  failures_[operation] = Failure{status, times};
}

void FakeSecretStore::clearFailures() { failures_.clear(); }

void FakeSecretStore::overrideReads(std::optional<std::optional<std::string>> result) {
  readOverride_ = std::move(result);
}

int FakeSecretStore::callCount(Operation operation) const {
  const auto found = calls_.find(operation);
  return found == calls_.end() ? 0 : found->second;
}

}  // namespace tovrane
