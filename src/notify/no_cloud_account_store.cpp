/*
 * Answers status and save requests with fixed results through one serial queue, and treats
 * deletion as a no-op because save() never stores a record that could be deleted.
 */
#include "notify/no_cloud_account_store.h"

#include <chrono>

namespace tovrane {

void NoCloudAccountStore::accountStatus(StatusCallback done) {
  callbacks_.post([done = std::move(done)] { done(CloudAccountStatus::noAccount); });
}

void NoCloudAccountStore::save(CloudNotificationRecord, SaveCallback done) {
  callbacks_.post([done = std::move(done)] { done("no cloud account on this system"); });
}

void NoCloudAccountStore::deleteRecords(std::vector<std::string>) {}

void NoCloudAccountStore::stop() { callbacks_.drainAndStop(std::chrono::milliseconds(500)); }

}  // namespace tovrane
