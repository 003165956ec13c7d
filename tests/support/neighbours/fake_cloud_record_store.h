#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/task_queue.h"
#include "notify/cloud_record_store.h"

namespace tovrane::test {

// A cloud database on a queue of the test's: the account status and save failures are
// scripted, saved records and deletions recorded. Callbacks run on `callbacks`, as the real
// store's run on a thread of its own.
class FakeCloudRecordStore final : public CloudRecordStore {
 public:
  explicit FakeCloudRecordStore(TaskQueue& callbacks) : callbacks_(callbacks) {}

  void accountStatus(StatusCallback done) override;
  void save(CloudNotificationRecord record, SaveCallback done) override;
  void deleteRecords(std::vector<std::string> names) override;

  // Signed in by default.
  void setStatus(CloudAccountStatus status);
  // The error every later save fails with; nothing makes them succeed again.
  void failSaves(std::optional<std::string> error);

  // Callbacks wait from now until resume(), so a test can act between the request and answer.
  void hold();
  void resume();

  std::vector<CloudNotificationRecord> saved() const;
  std::vector<std::vector<std::string>> deletions() const;
  int statusRequests() const;

 private:
  TaskQueue& callbacks_;
  mutable std::mutex mutex_;
  CloudAccountStatus status_ = CloudAccountStatus::available;
  std::optional<std::string> saveError_;
  std::vector<CloudNotificationRecord> saved_;
  std::vector<std::vector<std::string>> deletions_;
  int statusRequests_ = 0;
  bool holding_ = false;
  std::vector<Task> held_;

  void answer(Task task);  // with mutex_ held
};

}  // namespace tovrane::test
