#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/secret_store.h"

namespace tovrane {

// Secret items as files in a private folder, the way ssh keeps its keys: the folder is 0700,
// each item a 0600 file whose name is an encoding of the account (never the account itself, so
// no account can name a path outside the folder). Writes replace a file atomically and are read
// back. A folder or item that is a symlink or belongs to another user is refused (kRefused);
// modes that are too open are tightened when the file is ours.
class FileSecretStore final : public SecretStore {
 public:
  // $XDG_DATA_HOME/tovrane/secure; empty when no home folder is known.
  static std::filesystem::path defaultFolder();
  // Longer accounts do not fit into one file name once encoded; they get kParam.
  static constexpr std::size_t kMaxAccountBytes = 168;
  // The file name inside the folder that holds an account's item; empty for a longer account.
  static std::string fileNameFor(std::string_view account);

  FileSecretStore();
  explicit FileSecretStore(std::filesystem::path folder);

  std::int32_t read(std::string_view account, std::string& data) override;
  std::int32_t add(std::string_view account, std::string_view data) override;
  std::int32_t update(std::string_view account, std::string_view data) override;
  std::int32_t moveAside(std::string_view account, std::string* keptAt = nullptr) override;
  std::string itemLocation(std::string_view account) const override;
  std::string itemProblem(std::string_view account) const override;

  const std::filesystem::path& folder() const { return folder_; }

  // Runs after an item's new bytes are in place and before they are read back, with the item's
  // path; lets tests damage a write.
  using AfterWriteHook = std::function<void(const std::filesystem::path& itemPath)>;
  void setAfterWriteHookForTesting(AfterWriteHook hook) { afterWrite_ = std::move(hook); }

 private:
  enum class WriteMode { add, update };
  std::int32_t write(std::string_view account, std::string_view data, WriteMode mode);

  std::filesystem::path folder_;
  AfterWriteHook afterWrite_;
  std::uint64_t tempCounter_ = 0;
};

}  // namespace tovrane
