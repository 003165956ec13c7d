#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "notify/cloud_record_store.h"

namespace tovrane {

class Clock;
class RandomSource;
class Settings;

// The cloud fallback of relayed notifications: one record per notification in the user's
// private cloud database, of which only the 40 newest are kept.
class CloudNotify : public std::enable_shared_from_this<CloudNotify> {
 public:
  static constexpr std::string_view kEnabledKey = "cloudNotify.enabled";
  static constexpr std::string_view kSentIDsKey = "cloudNotify.sentIDs";
  static constexpr std::size_t kKeptRecords = 40;
  static constexpr std::string_view kFailurePrefix = "Tovrane cloud notify failed: ";

  using Completion = std::function<void(bool stored)>;
  // Where the one line of a failed save goes; syslog(3) in the program.
  using Log = std::function<void(const std::string& line)>;

  CloudNotify(CloudRecordStore& store, Settings& settings, const Clock& clock, RandomSource& random,
              Log log);

  // Absent or stored as anything but a Boolean counts as on.
  bool isEnabled() const;
  // Asks for the account status, then saves one record; completion runs exactly once, on the
  // store's thread, true only when the record was stored. The object must be owned by a
  // shared_ptr, which the pending callbacks hold.
  void send(std::string title, std::string body, std::string source, Completion completion);
  // The answer of the account check.
  void sendWithStatus(CloudAccountStatus status, std::string title, std::string body,
                      std::string source, Completion completion);
  // The save's answer.
  void didSave(const CloudNotificationRecord& record, const std::optional<std::string>& error,
               const Completion& completion);
  // Adds the name to the stored list, deleting the records pushed out of the newest 40. Updates
  // are serialised, so two saves finishing together cannot drop each other's name.
  void rememberSentRecord(const std::string& name);

  Settings& settings() const { return settings_; }

  // The system log.
  static void logToSyslog(const std::string& line);

 private:
  CloudRecordStore& store_;
  Settings& settings_;
  const Clock& clock_;
  RandomSource& random_;
  Log log_;
};

}  // namespace tovrane
