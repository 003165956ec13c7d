/*
 * Stores a notification as a cloud record in asynchronous steps: account check, save, then
 * bookkeeping of the saved name. Each step hands the completion to the next, and the step that
 * ends the chain calls it. The names of saved records are kept in the settings, oldest first, so
 * that older records can be deleted.
 */
#include "notify/cloud_notify.h"

#include <syslog.h>

#include <mutex>
#include <vector>

#include "base/clock.h"
#include "base/uuid.h"
#include "platform/settings.h"

namespace tovrane {
namespace {

// One lock for every instance: the list lives in the settings, shared by all of them.
std::mutex& sentIDsLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

CloudNotify::CloudNotify(CloudRecordStore& store, Settings& settings, const Clock& clock,
                         RandomSource& random, Log log)
    : store_(store), settings_(settings), clock_(clock), random_(random), log_(std::move(log)) {}

bool CloudNotify::isEnabled() const { return settings_.boolValue(kEnabledKey, true); }

void CloudNotify::send(std::string title, std::string body, std::string source,
                       Completion completion) {
  // The captured self keeps the object alive until the answer comes. The lambda is mutable so that
  // the captured texts can be moved on.
  store_.accountStatus([self = shared_from_this(), title = std::move(title), body = std::move(body),
                        source = std::move(source),
                        completion = std::move(completion)](CloudAccountStatus status) mutable {
    self->sendWithStatus(status, std::move(title), std::move(body), std::move(source),
                         std::move(completion));
  });
}

void CloudNotify::sendWithStatus(CloudAccountStatus status, std::string title, std::string body,
                                 std::string source, Completion completion) {
  const auto name = Uuid::random(random_);
  // No usable account or no random name ends the chain here, without a log line.
  if (status != CloudAccountStatus::available || !name) return completion(false);
  CloudNotificationRecord record{name->toString(), std::move(title), std::move(body),
                                 std::move(source), clock_.wallNow()};
  // The save consumes the record, so a copy is kept for its name.
  auto sent = record;
  store_.save(
      std::move(record),
      [self = shared_from_this(), sent = std::move(sent), completion = std::move(completion)](
          std::optional<std::string> error) { self->didSave(sent, error, completion); });
}

void CloudNotify::didSave(const CloudNotificationRecord& record,
                          const std::optional<std::string>& error, const Completion& completion) {
  if (!error) {
    // Remembered before the completion reports success.
    rememberSentRecord(record.name);
    return completion(true);
  }
  if (log_) log_(std::string(kFailurePrefix) + *error);
  completion(false);
}

void CloudNotify::rememberSentRecord(const std::string& name) {
  std::lock_guard lock(sentIDsLock());
  std::vector<std::string> names;
  // A missing or non-array value counts as an empty list, and entries that are not text disappear
  // when the list is written back.
  if (const auto stored = settings_.value(kSentIDsKey); stored && stored->is_array()) {
    for (const auto& entry : *stored) {
      if (entry.is_string()) names.push_back(entry.get<std::string>());
    }
  }
  names.push_back(name);
  // New names go to the end, so the oldest are in front: with 41 names, the first one is dropped.
  if (names.size() > kKeptRecords) {
    const auto dropped = static_cast<std::ptrdiff_t>(names.size() - kKeptRecords);
    // The names are copied into the request before the erase below removes them.
    store_.deleteRecords({names.begin(), names.begin() + dropped});
    names.erase(names.begin(), names.begin() + dropped);
  }
  settings_.setValue(kSentIDsKey, names);
}

void CloudNotify::logToSyslog(const std::string& line) {
  // The text is data, never the format.
  ::syslog(LOG_ERR, "%s", line.c_str());
}

}  // namespace tovrane
