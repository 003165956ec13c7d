/*
 * Checks how CloudNotify keeps track of the records it has sent. Their names are kept in the
 * settings, and when the list grows past forty the oldest record is deleted from the store and
 * from the list. One test calls this bookkeeping directly, the other comes to it through send().
 * The fake store answers through a queue on virtual time, so an answer arrives when the test runs
 * that queue.
 */
#include "notify/cloud_notify.h"

#include <gtest/gtest.h>

#include "base/manual_clock.h"
#include "base/manual_queue.h"
#include "base/random.h"
#include "platform/fake/memory_settings.h"
#include "support/neighbours/fake_cloud_record_store.h"

namespace tovrane::test {
namespace {

TEST(CloudNotifyTest, TheFortyFirstRecordDeletesExactlyTheOldest) {
  VirtualTime time;
  ManualQueue callbacks{time};
  FakeCloudRecordStore store(callbacks);
  MemorySettings settings;
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back("record-" + std::to_string(i));
  // The list starts full, oldest first. record-40 makes it 41, so record-0 at the front has to go.
  settings.setValue(CloudNotify::kSentIDsKey, names);
  const auto cloud =
      std::make_shared<CloudNotify>(store, settings, time.clock(), SystemRandom::shared(), nullptr);

  cloud->rememberSentRecord("record-40");
  EXPECT_EQ(store.deletions(), (std::vector<std::vector<std::string>>{{"record-0"}}));
  names.erase(names.begin());
  names.push_back("record-40");
  EXPECT_EQ(settings.value(CloudNotify::kSentIDsKey), nlohmann::json(names));

  // Below the limit nothing is deleted; a list that is not one counts as empty.
  settings.setValue(CloudNotify::kSentIDsKey, "not a list");
  cloud->rememberSentRecord("first");
  // Still the one deletion from above.
  EXPECT_EQ(store.deletions().size(), 1u);
  EXPECT_EQ(settings.value(CloudNotify::kSentIDsKey), nlohmann::json({"first"}));
}

TEST(CloudNotifyTest, ASavedRecordIsRememberedAndReportedOnce) {
  VirtualTime time;
  ManualQueue callbacks{time};
  FakeCloudRecordStore store(callbacks);
  MemorySettings settings;
  const auto cloud =
      std::make_shared<CloudNotify>(store, settings, time.clock(), SystemRandom::shared(), nullptr);
  std::vector<bool> answers;
  cloud->send("Claude Code", "Finished", "claude", [&](bool stored) { answers.push_back(stored); });
  EXPECT_TRUE(answers.empty()) << "answered on the store's thread, later";
  // Runs the store's queued answer, which both remembers the record and calls back.
  time.runUntilIdle();
  EXPECT_EQ(answers, std::vector<bool>{true});
  ASSERT_EQ(store.saved().size(), 1u);
  // Exact equality works because the clock is virtual and does not run on by itself.
  EXPECT_EQ(store.saved()[0].sentAt, time.clock().wallNow());
  // The remembered name must be the one used for saving, or a later deletion would miss the
  // record.
  EXPECT_EQ(settings.value(CloudNotify::kSentIDsKey), nlohmann::json({store.saved()[0].name}));
}

}  // namespace
}  // namespace tovrane::test
