/*
 * Answers store requests from scripted state. Each request binds its result into a task under
 * mutex_, and answer() either posts that task to the callback queue or keeps it while holding.
 */
#include "support/neighbours/fake_cloud_record_store.h"

namespace tovrane::test {

void FakeCloudRecordStore::accountStatus(StatusCallback done) {
  std::lock_guard lock(mutex_);
  ++statusRequests_;
  // The status is copied now, so a setStatus() during a hold does not alter an answer already
  // waiting.
  answer([done = std::move(done), status = status_] { done(status); });
}

void FakeCloudRecordStore::save(CloudNotificationRecord record, SaveCallback done) {
  std::lock_guard lock(mutex_);
  // A save that fails leaves no record in saved().
  if (!saveError_) saved_.push_back(record);
  answer([done = std::move(done), error = saveError_] { done(error); });
}

void FakeCloudRecordStore::deleteRecords(std::vector<std::string> names) {
  std::lock_guard lock(mutex_);
  deletions_.push_back(std::move(names));
}

void FakeCloudRecordStore::answer(Task task) {
  if (holding_) {
    held_.push_back(std::move(task));
  } else {
    callbacks_.post(std::move(task));
  }
}

void FakeCloudRecordStore::hold() {
  std::lock_guard lock(mutex_);
  holding_ = true;
}

void FakeCloudRecordStore::resume() {
  std::lock_guard lock(mutex_);
  holding_ = false;
  // Held answers are posted in request order, with the lock kept, so a new request cannot overtake
  // them.
  for (auto& task : held_) callbacks_.post(std::move(task));
  held_.clear();
}

void FakeCloudRecordStore::setStatus(CloudAccountStatus status) {
  std::lock_guard lock(mutex_);
  status_ = status;
}

void FakeCloudRecordStore::failSaves(std::optional<std::string> error) {
  // An empty optional lets later saves succeed and be recorded.
  std::lock_guard lock(mutex_);
  saveError_ = std::move(error);
}

std::vector<CloudNotificationRecord> FakeCloudRecordStore::saved() const {
  std::lock_guard lock(mutex_);
  return saved_;
}

std::vector<std::vector<std::string>> FakeCloudRecordStore::deletions() const {
  std::lock_guard lock(mutex_);
  return deletions_;
}

int FakeCloudRecordStore::statusRequests() const {
  std::lock_guard lock(mutex_);
  return statusRequests_;
}

}  // namespace tovrane::test
