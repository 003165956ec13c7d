#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/secret_store.h"

namespace tovrane {

// Secret items in memory, for tests, with failures that can be injected per operation.
class FakeSecretStore final : public SecretStore {
 public:
  enum class Operation { read, add, update, moveAside };

  std::int32_t read(std::string_view account, std::string& data) override;
  std::int32_t add(std::string_view account, std::string_view data) override;
  std::int32_t update(std::string_view account, std::string_view data) override;
  std::int32_t moveAside(std::string_view account, std::string* keptAt = nullptr) override;

  // Makes operation fail with status, for the next `times` calls or, with nullopt, until
  // cleared. A failing call changes nothing.
  void failOperation(Operation operation, std::int32_t status,
                     std::optional<int> times = std::nullopt);
  void clearFailures();
  // Reads then report these bytes (or, with nullopt inside, no item) instead of what is stored,
  // as a store whose writes do not stick would.
  void overrideReads(std::optional<std::optional<std::string>> result);

  // The stored items, to arrange or inspect a test's state directly.
  std::map<std::string, std::string, std::less<>> items;
  // Items moved aside, in the order they were moved: account and bytes.
  std::vector<std::pair<std::string, std::string>> asideItems;
  // Calls per operation, including the failed ones.
  int callCount(Operation operation) const;

 private:
  struct Failure {
    std::int32_t status;
    std::optional<int> remaining;
  };
  std::optional<std::int32_t> takeFailure(Operation operation);

  std::map<Operation, Failure> failures_;
  std::map<Operation, int> calls_;
  std::optional<std::optional<std::string>> readOverride_;
};

}  // namespace tovrane
