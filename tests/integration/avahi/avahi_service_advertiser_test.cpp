/*
 * Publishes services through a running avahi-daemon and looks them up with avahi-browse, a
 * separate program, so the result does not rest on the advertiser's own word. The registered name
 * arrives through a handler on the advertiser's queue; FirstName hands it to the test thread,
 * which browses only after that. The last test points D-Bus at a missing socket and expects
 * neither a name nor a failure.
 */
#include "platform/linux/avahi_service_advertiser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "base/serial_queue.h"
#include "support/run_program.h"
#include "support/test_dirs.h"

namespace tovrane {
namespace {

using namespace std::chrono_literals;

constexpr auto kWait = 20s;

// The service name is fixed, so two of these collide on purpose; the TXT entry "name" tells them
// apart.
AdvertisedService macBookPro(std::string computerName) {
  return {"MacBook Pro", "_zephyrcaster._tcp", 47475, {{"name", std::move(computerName)}}};
}

// The registered name that the advertiser reports first.
class FirstName {
 public:
  ServiceAdvertiser::RegisteredHandler handler() {
    return [this](const std::string& name) {
      // A second set_value() on the same promise would throw, so later reports are dropped.
      if (!reported_) {
        reported_ = true;
        promise_.set_value(name);
      }
    };
  }
  // Good for one successful call, because get() empties the future. A timeout gives nullopt, which
  // fails the comparison in the test instead of hanging it.
  std::optional<std::string> wait() {
    if (future_.wait_for(kWait) != std::future_status::ready) return std::nullopt;
    return future_.get();
  }

 private:
  bool reported_ = false;  // only touched on the advertiser's queue
  std::promise<std::string> promise_;
  // Must stay below promise_: members are initialised in the order of declaration.
  std::future<std::string> future_ = promise_.get_future();
};

// What avahi-browse finds of the service type, one parsable line per service and address.
std::string browse() {
  // -t makes avahi-browse exit after listing what it knows; without it the program would run into
  // the time limit.
  const auto result = test::runProgram({"avahi-browse", "-rpt", "_zephyrcaster._tcp"}, kWait);
  EXPECT_TRUE(result.started && !result.timedOut) << result.output;
  return result.output;
}

class AvahiServiceAdvertiserTest : public ::testing::Test {
 protected:
  SerialQueue queue_{"advertiser"};
};

TEST_F(AvahiServiceAdvertiserTest, AdvertisedServiceIsResolvedWithItsTxtUntilWithdrawn) {
  AvahiServiceAdvertiser advertiser(queue_);
  ASSERT_TRUE(advertiser.available()) << "no avahi-daemon: run this under run-in-avahi-netns";
  FirstName registered;
  advertiser.advertise(macBookPro("Anna laptopja"), registered.handler());
  EXPECT_EQ(registered.wait(), "MacBook Pro");

  const std::string found = browse();
  // Resolved entries: =;interface;protocol;name;type;domain;host;address;port;"txt"
  EXPECT_NE(found.find("=;lo;IPv4;MacBook\\032Pro;_zephyrcaster._tcp;local;"), std::string::npos)
      << found;
  EXPECT_NE(found.find(";47475;\"name=Anna laptopja\""), std::string::npos) << found;

  // The daemon also drops what it had cached from its own announcements, within a second or so.
  advertiser.withdraw();
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (browse().find("MacBook\\032Pro") != std::string::npos) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "still advertised after withdraw()";
    std::this_thread::sleep_for(200ms);
  }
}

TEST_F(AvahiServiceAdvertiserTest, TakenNameIsRenamedAndTheNewNameReported) {
  AvahiServiceAdvertiser first(queue_);
  AvahiServiceAdvertiser second(queue_);
  ASSERT_TRUE(first.available() && second.available());
  FirstName firstName;
  FirstName secondName;
  first.advertise(macBookPro("first"), firstName.handler());
  // The first registration must be complete before the second starts, or it would be open which of
  // the two gets renamed.
  ASSERT_EQ(firstName.wait(), "MacBook Pro");
  second.advertise(macBookPro("second"), secondName.handler());
  EXPECT_EQ(secondName.wait(), "MacBook Pro #2");

  const std::string found = browse();
  // avahi-browse escapes characters as a backslash and three decimal digits: \032 is a space and
  // \035 is #, so this reads "MacBook Pro #2".
  EXPECT_NE(found.find("MacBook\\032Pro\\032\\0352;_zephyrcaster._tcp;local;"), std::string::npos)
      << found;
  EXPECT_NE(found.find("\"name=second\""), std::string::npos) << found;
}

// Run in a process of its own (see CMakeLists.txt): libdbus remembers the first bus address.
TEST_F(AvahiServiceAdvertiserTest, WithoutADaemonNothingIsAdvertisedAndNothingFails) {
  test::ScopedEnv noBus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket");
  AvahiServiceAdvertiser advertiser(queue_);
  EXPECT_FALSE(advertiser.available());
  advertiser.advertise(macBookPro("unseen"), [](const std::string&) {
    ADD_FAILURE() << "no name can be registered without a daemon";
  });
  advertiser.withdraw();
  // An empty task run to its end lets work queued before it finish, so a wrongly reported name
  // still fails this test.
  queue_.runSync([] {});
}

}  // namespace
}  // namespace tovrane
