#pragma once

#include "base/serial_queue.h"
#include "notify/cloud_record_store.h"

namespace tovrane {

// Linux has no cloud database that phones read, so the store answers as one without an account
// would: phones that chose cloud delivery get the direct message while they are connected.
class NoCloudAccountStore final : public CloudRecordStore {
 public:
  void accountStatus(StatusCallback done) override;
  void save(CloudNotificationRecord record, SaveCallback done) override;
  void deleteRecords(std::vector<std::string> names) override;

  // Waits for the callbacks already queued and stops taking new ones.
  void stop();

 private:
  SerialQueue callbacks_{"tovrane.cloud"};
};

}  // namespace tovrane
