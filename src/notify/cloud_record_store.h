#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"

namespace tovrane {

// The user's cloud account as the notification fallback sees it.
enum class CloudAccountStatus { available, noAccount, restricted, couldNotDetermine, unavailable };

// One notification kept in the cloud for a phone that is not connected.
struct CloudNotificationRecord {
  static constexpr const char* kType = "MacNotification";
  std::string name;  // a new upper-case UUID
  std::string title;
  std::string body;
  std::string source;
  WallTime sentAt;
};

// The private cloud database the phones of the same account read. Every callback runs on a
// thread of the store's own, never on the caller's.
class CloudRecordStore {
 public:
  using StatusCallback = std::function<void(CloudAccountStatus)>;
  // Nothing on success; the error's description otherwise.
  using SaveCallback = std::function<void(std::optional<std::string> error)>;

  virtual ~CloudRecordStore() = default;
  virtual void accountStatus(StatusCallback done) = 0;
  virtual void save(CloudNotificationRecord record, SaveCallback done) = 0;
  // Deletes the records with these names; the outcome is not reported.
  virtual void deleteRecords(std::vector<std::string> names) = 0;
};

}  // namespace tovrane
