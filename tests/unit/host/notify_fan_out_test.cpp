/*
 * Follows a relayed notification from the host to its phones. The first fixture sets subscriptions
 * directly on the session and checks who receives a "notify" message and what it contains. The
 * second adds paired devices whose stored choice asks for cloud delivery, and checks when a cloud
 * record replaces the direct message and when the host falls back to it. Delivery is queued, so a
 * test has to run the queue until idle before it looks at the results.
 */
#include "host/notify_fan_out.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "notify/cloud_notify.h"
#include "notify/notify_device_preferences.h"
#include "remote_host_fixture.h"
#include "support/seeded_device.h"

namespace tovrane::test {
namespace {

// The last field marks the notification as important. The pair differs in it, so one delivery of
// each shows the effect of an important-only subscription.
const RelayedNotification kPermission{"claude", "Claude Code", "Needs your permission: Bash", true};
const RelayedNotification kFinished{"claude", "Claude Code", "Finished", false};

class NotifyFanOutTest : public RemoteHostFixture {
 protected:
  void SetUp() override { startHost(); }

  // The "notify" messages the phone was sent.
  static std::vector<nlohmann::json> notifications(const FakeConnection& phone) {
    std::vector<nlohmann::json> found;
    for (auto& message : phone.sentMessages()) {
      // Phones may also have been sent other messages; value() yields an empty text for one
      // without a type.
      if (message.value("type", "") == "notify") found.push_back(std::move(message));
    }
    return found;
  }
  static std::vector<std::string> bodies(const FakeConnection& phone) {
    std::vector<std::string> found;
    for (const auto& message : notifications(phone)) found.push_back(message["body"]);
    return found;
  }

  // A phone that said which sources it wants in this session.
  std::shared_ptr<FakeConnection> subscribedPhone(const std::string& address,
                                                  std::set<std::string> sources,
                                                  bool importantOnly = false,
                                                  const char* deviceID = "phone") {
    auto phone = connect(address);
    if (deviceID) authenticate(*phone, deviceID + address);
    auto peer = peerOf(*phone);
    // Written straight into the session state; nothing is stored in the settings, so this choice
    // ends with the session.
    peer->notifySources = std::move(sources);
    peer->notifyImportantOnly = importantOnly;
    return phone;
  }

  void deliver(const RelayedNotification& notification) {
    host->deliverNotification(notification);
    // The fan-out runs on the host queue, so nothing has arrived before this returns.
    runUntilIdle();
  }
};

// All phones are connected before the first delivery, so one fan-out has to sort out every case at
// once. An empty source set means no notifications, not all of them.
TEST_F(NotifyFanOutTest, EachSessionGetsWhatItSubscribedTo) {
  const struct {
    const char* name;
    std::set<std::string> sources;
    bool importantOnly;
    const char* deviceID;  // nullptr: never authenticated
    std::vector<std::string> expected;
  } cases[] = {
      {"subscribed", {"claude", "codex"}, false, "phone", {kPermission.body, kFinished.body}},
      {"important only", {"claude"}, true, "phone", {kPermission.body}},
      {"another source", {"codex", "system"}, false, "phone", {}},
      {"no preferences in this session", {}, false, "phone", {}},
      {"not authenticated", {"claude"}, false, nullptr, {}},
  };
  std::vector<std::shared_ptr<FakeConnection>> phones;
  int address = 10;
  for (const auto& c : cases) {
    phones.push_back(subscribedPhone("192.168.1." + std::to_string(address++), c.sources,
                                     c.importantOnly, c.deviceID));
  }

  deliver(kPermission);
  deliver(kFinished);

  for (std::size_t i = 0; i < phones.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(bodies(*phones[i]), cases[i].expected);
    // Being skipped must not cost a phone its connection.
    EXPECT_FALSE(phones[i]->cancelled());
  }
}

TEST_F(NotifyFanOutTest, OneIdPerNotificationWithTheHostsTime) {
  const auto first = subscribedPhone("192.168.1.10", {"claude"});
  const auto second = subscribedPhone("192.168.1.11", {"claude"});
  // 1,765,000,000,250 milliseconds are 1,765,000,000.25 seconds, the value expected below. The
  // fraction shows that the time is sent in seconds without rounding to whole ones.
  clock().setWall(WallTime(std::chrono::milliseconds(1'765'000'000'250)));

  deliver(kPermission);
  deliver(kFinished);

  const auto received = notifications(*first);
  ASSERT_EQ(received.size(), 2u);
  // Both phones get identical messages, ID included, so the ID belongs to the notification and not
  // to the delivery.
  EXPECT_EQ(notifications(*second), received);
  const auto id = received[0]["id"].get<std::string>();
  ASSERT_TRUE(Uuid::parse(id).has_value());
  EXPECT_EQ(Uuid::parse(id)->toString(), id) << "upper-case canonical form";
  EXPECT_NE(received[1]["id"], received[0]["id"]);
  auto message = received[0];
  EXPECT_DOUBLE_EQ(message["time"].get<double>(), 1'765'000'000.25);
  // With the time checked and removed, the rest can be compared as a whole, which also shows that
  // no further key is sent, not even the important flag.
  message.erase("time");
  EXPECT_EQ(message, (nlohmann::json{{"type", "notify"},
                                     {"id", id},
                                     {"source", "claude"},
                                     {"title", "Claude Code"},
                                     {"body", "Needs your permission: Bash"}}));
}

TEST_F(NotifyFanOutTest, SessionsThatAreNoLongerActiveGetNothing) {
  const auto ending = subscribedPhone("192.168.1.10", {"claude"});
  // The session is still subscribed and connected; this flag alone has to keep it out of the
  // fan-out.
  peerOf(*ending)->expiring = true;
  deliver(kPermission);
  EXPECT_TRUE(notifications(*ending).empty());
}

TEST_F(NotifyFanOutTest, TheRelaysCallbackHoldsTheHostWeakly) {
  const auto phone = subscribedPhone("192.168.1.10", {"claude"});
  const auto callback = notificationDelivery(host);
  callback(kPermission.source, kPermission.title, kPermission.body, kPermission.important);
  EXPECT_TRUE(notifications(*phone).empty()) << "the fan-out runs later, on the host queue";
  runUntilIdle();
  EXPECT_EQ(bodies(*phone), std::vector<std::string>{kPermission.body});

  // Queued before the host went, run after: dropped. Called after: nothing at all.
  callback(kFinished.source, kFinished.title, kFinished.body, kFinished.important);
  // One call is still waiting in the queue when the host goes. The callback must not keep the host
  // alive, which the null check confirms, and neither the waiting call nor the later one may reach
  // the phone.
  release(host);
  ASSERT_EQ(host, nullptr);
  callback(kFinished.source, kFinished.title, kFinished.body, kFinished.important);
  runUntilIdle();
  EXPECT_EQ(bodies(*phone), std::vector<std::string>{kPermission.body});
}

// Phones whose paired devices asked for cloud delivery.
class CloudFanOutTest : public NotifyFanOutTest {
 protected:
  static constexpr const char* kCloudDevice = "5E3D1C2B-0A9F-4E8D-B7C6-A5F4E3D2C1B0";
  static constexpr const char* kDirectDevice = "0F1E2D3C-4B5A-4697-8877-665544332211";

  // Stands in for the base version instead of calling it, since that would start the host before
  // the devices are in the secret store.
  void SetUp() override {
    seedPairedDevice(secrets, kCloudDevice, "Felhős telefon");
    seedPairedDevice(secrets, kDirectDevice, "Másik telefon");
    startHost();
  }

  void storeCloudChoice(const std::string& deviceID, bool cloud, nlohmann::json sources,
                        bool importantOnly = false) {
    // Reads the stored choices and replaces only this device's entry, so entries of other devices
    // survive. A test that wants a single entry has to remove the key first.
    auto devices = notifyDevicePreferences(settings);
    devices[deviceID] = {
        {"sources", std::move(sources)}, {"cloud", cloud}, {"importantOnly", importantOnly}};
    settings.setValue(kNotifyDevicesKey, devices);
  }

  // A connected phone of the paired device, subscribed in this session.
  std::shared_ptr<FakeConnection> pairedPhone(const std::string& address, const char* deviceID) {
    auto phone = connect(address);
    // Uses the device ID unchanged, unlike subscribedPhone, because the stored cloud choice is
    // looked up under exactly this ID.
    authenticate(*phone, deviceID);
    auto peer = peerOf(*phone);
    peer->notifySources = {"claude"};
    return phone;
  }
};

// A phone with cloud delivery gets either a record or a direct message, not both and not neither.
// A failed save, an account that cannot be used and the switch being off all lead back to the
// direct message, but only the failed save is logged.
TEST_F(CloudFanOutTest, CloudPhonesGetTheDirectLineOnlyWhenNoRecordWasStored) {
  const struct {
    const char* name;
    CloudAccountStatus status;
    std::optional<std::string> saveError;
    // Only a stored false switches cloud delivery off. A missing value, the number 0 and the text
    // "no" all leave it on.
    std::optional<nlohmann::json> enabled;  // "cloudNotify.enabled"; absent when empty
    std::size_t records;
    std::vector<std::string> log;
  } cases[] = {
      {"saved", CloudAccountStatus::available, std::nullopt, std::nullopt, 1, {}},
      {"save failed",
       CloudAccountStatus::available,
       "network down",
       std::nullopt,
       0,
       {"Tovrane cloud notify failed: network down"}},
      {"no account", CloudAccountStatus::noAccount, std::nullopt, std::nullopt, 0, {}},
      {"restricted", CloudAccountStatus::restricted, std::nullopt, std::nullopt, 0, {}},
      {"switched off", CloudAccountStatus::available, std::nullopt, false, 0, {}},
      {"stored as true", CloudAccountStatus::available, std::nullopt, true, 1, {}},
      {"a number counts as on", CloudAccountStatus::available, std::nullopt, 0, 1, {}},
      {"a text counts as on", CloudAccountStatus::available, std::nullopt, "no", 1, {}},
  };
  storeCloudChoice(kCloudDevice, true, {"claude"});
  const auto cloudPhone = pairedPhone("192.168.1.10", kCloudDevice);
  const auto directPhone = pairedPhone("192.168.1.11", kDirectDevice);
  // Phones and records carry over from row to row, so each row is judged by the increase since the
  // one before.
  std::size_t recordsBefore = 0;
  std::size_t sentBefore = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cloudRecords.setStatus(c.status);
    cloudRecords.failSaves(c.saveError);
    if (c.enabled) {
      settings.setValue(CloudNotify::kEnabledKey, *c.enabled);
    } else {
      // Without this the value stored by an earlier row would decide the rows that expect none.
      settings.remove(CloudNotify::kEnabledKey);
    }
    systemLog.clear();
    const auto directBefore = notifications(*directPhone).size();

    deliver(kPermission);

    EXPECT_EQ(notifications(*directPhone).size(), directBefore + 1) << "no cloud choice";
    const auto records = cloudRecords.saved();
    EXPECT_EQ(records.size() - recordsBefore, c.records);
    // The two routes exclude each other: one new record means no new direct message, and no record
    // means exactly one.
    EXPECT_EQ(notifications(*cloudPhone).size() - sentBefore, c.records == 1 ? 0u : 1u);
    EXPECT_EQ(systemLog, c.log);
    recordsBefore = records.size();
    sentBefore = notifications(*cloudPhone).size();
  }
  const auto record = cloudRecords.saved().back();
  EXPECT_EQ(record.title, kPermission.title);
  EXPECT_EQ(record.body, kPermission.body);
  EXPECT_EQ(record.source, kPermission.source);
  // The record's name is an ID in the same canonical form as the one in direct messages.
  EXPECT_EQ(Uuid::parse(record.name)->toString(), record.name);
}

// The session is checked again when the failure comes in, not only when the notification was sent.
// Holding the cloud store opens that gap: the phone starts to expire in between, so the fallback
// has nobody to send to.
TEST_F(CloudFanOutTest, APhoneGoneBeforeTheFailureGetsNothing) {
  storeCloudChoice(kCloudDevice, true, {"claude"});
  const auto cloudPhone = pairedPhone("192.168.1.10", kCloudDevice);
  cloudRecords.failSaves("offline");
  cloudRecords.hold();
  deliver(kPermission);
  peerOf(*cloudPhone)->expiring = true;
  cloudRecords.resume();
  runUntilIdle();
  EXPECT_TRUE(notifications(*cloudPhone).empty());
  // The failure is logged even though no phone is left to fall back to.
  EXPECT_EQ(systemLog.size(), 1u);
}

// No phone is connected here: the stored choice of a paired device is enough for a record. A
// single number among the sources spoils the whole list, although "claude" is in it. The entry of
// the revoked device matches in every respect, but its ID is not among the paired devices.
TEST_F(CloudFanOutTest, OnlyMatchingEntriesOfPairedDevicesAskForARecord) {
  const struct {
    const char* name;
    std::string deviceID;
    bool cloud;
    nlohmann::json sources;
    bool importantOnly;
    const RelayedNotification& notification;
    bool recorded;
  } cases[] = {
      {"wanted", kCloudDevice, true, {"claude"}, false, kFinished, true},
      {"cloud off", kCloudDevice, false, {"claude"}, false, kFinished, false},
      {"another source", kCloudDevice, true, {"codex"}, false, kFinished, false},
      {"sources not texts", kCloudDevice, true, {"claude", 1}, false, kFinished, false},
      {"sources missing", kCloudDevice, true, nullptr, false, kFinished, false},
      {"important only, unimportant", kCloudDevice, true, {"claude"}, true, kFinished, false},
      {"important only, important", kCloudDevice, true, {"claude"}, true, kPermission, true},
      {"revoked device's entry",
       "7A6B5C4D-3E2F-4A1B-9C8D-7E6F5A4B3C2D",
       true,
       {"claude"},
       false,
       kPermission,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous row's entry, which could otherwise ask for a record of its own when the
    // device ID changes.
    settings.remove(kNotifyDevicesKey);
    storeCloudChoice(c.deviceID, c.cloud, c.sources, c.importantOnly);
    const auto before = cloudRecords.saved().size();
    const auto requestsBefore = cloudRecords.statusRequests();
    deliver(c.notification);
    EXPECT_EQ(cloudRecords.saved().size() - before, c.recorded ? 1u : 0u);
    if (!c.recorded) {
      // An entry that does not match is dropped before the cloud is involved at all, so not even
      // the account status is requested.
      EXPECT_EQ(cloudRecords.statusRequests(), requestsBefore);
    }
  }
}

}  // namespace
}  // namespace tovrane::test
