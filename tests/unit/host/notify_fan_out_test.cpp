#include "host/notify_fan_out.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "remote_host_fixture.h"

namespace tovrane::test {
namespace {

const RelayedNotification kPermission{"claude", "Claude Code", "Needs your permission: Bash", true};
const RelayedNotification kFinished{"claude", "Claude Code", "Finished", false};

class NotifyFanOutTest : public RemoteHostFixture {
 protected:
  void SetUp() override { startHost(); }

  // The "notify" messages the phone was sent.
  static std::vector<nlohmann::json> notifications(const FakeConnection& phone) {
    std::vector<nlohmann::json> found;
    for (auto& message : phone.sentMessages()) {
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
    peer->notifySources = std::move(sources);
    peer->notifyImportantOnly = importantOnly;
    return phone;
  }

  void deliver(const RelayedNotification& notification) {
    host->deliverNotification(notification);
    runUntilIdle();
  }
};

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
    EXPECT_FALSE(phones[i]->cancelled());
  }
}

TEST_F(NotifyFanOutTest, OneIdPerNotificationWithTheHostsTime) {
  const auto first = subscribedPhone("192.168.1.10", {"claude"});
  const auto second = subscribedPhone("192.168.1.11", {"claude"});
  clock().setWall(WallTime(std::chrono::milliseconds(1'765'000'000'250)));

  deliver(kPermission);
  deliver(kFinished);

  const auto received = notifications(*first);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(notifications(*second), received);
  const auto id = received[0]["id"].get<std::string>();
  ASSERT_TRUE(Uuid::parse(id).has_value());
  EXPECT_EQ(Uuid::parse(id)->toString(), id) << "upper-case canonical form";
  EXPECT_NE(received[1]["id"], received[0]["id"]);
  auto message = received[0];
  EXPECT_DOUBLE_EQ(message["time"].get<double>(), 1'765'000'000.25);
  message.erase("time");
  EXPECT_EQ(message, (nlohmann::json{{"type", "notify"},
                                     {"id", id},
                                     {"source", "claude"},
                                     {"title", "Claude Code"},
                                     {"body", "Needs your permission: Bash"}}));
}

TEST_F(NotifyFanOutTest, SessionsThatAreNoLongerActiveGetNothing) {
  const auto ending = subscribedPhone("192.168.1.10", {"claude"});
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
  release(host);
  ASSERT_EQ(host, nullptr);
  callback(kFinished.source, kFinished.title, kFinished.body, kFinished.important);
  runUntilIdle();
  EXPECT_EQ(bodies(*phone), std::vector<std::string>{kPermission.body});
}

}  // namespace
}  // namespace tovrane::test
