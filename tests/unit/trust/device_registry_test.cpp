/*
 * Exercises the list of paired devices that DeviceRegistry holds in memory and keeps as one JSON
 * text under a single account of the secret store. authorize() hands out a token and records only
 * its hash, deviceForToken() finds the device by hashing the token again, and each change is
 * written before memory follows. The fixture stacks a fake store, a SecureStore and the registry,
 * with a manual clock and predictable random bytes, so that tokens and times can be compared
 * exactly. Dropping the registry and asking for it again stands for a restart.
 */
#include "trust/device_registry.h"

#include <gtest/gtest.h>

#include "base/base64.h"
#include "base/manual_clock.h"
#include "counting_random.h"
#include "keychain_status.h"
#include "platform/fake/fake_secret_store.h"
#include "trust/secure_store.h"

namespace tovrane {
namespace {

using namespace secret_status;
using Operation = FakeSecretStore::Operation;
constexpr std::string_view kAccount = "paired-devices.v2";
// ManualClock's start, 2026-01-01T00:00:00Z, in seconds since 2001-01-01.
constexpr double kStartSinceReferenceDate = 788'918'400;

// Reduces the list to its ids in list order, since several tests care only about which devices
// remain and in what order.
std::vector<std::string> idsOf(const std::vector<AuthorizedDevice>& devices) {
  std::vector<std::string> ids;
  for (const AuthorizedDevice& device : devices) ids.push_back(device.id);
  return ids;
}

std::string repeated(std::string_view text, int count) {
  std::string result;
  for (int index = 0; index < count; ++index) result += text;
  return result;
}

class DeviceRegistryTest : public testing::Test {
 protected:
  // The registry loads the stored list in its constructor, so it is built on first use. That gives
  // a test time to plant items or failures in backend_ beforehand.
  DeviceRegistry& registry() {
    if (!registry_) registry_.emplace(secure_, random_, clock_);
    return *registry_;
  }
  // Throws when nothing has been stored yet, which ends the test; check backend_.items for that
  // case.
  std::string stored() const { return backend_.items.at(std::string(kAccount)); }

  // The order matters: each member refers to ones above it, and the registry, declared last, is
  // destroyed first.
  FakeSecretStore backend_;
  SecureStore secure_{backend_};
  test::CountingRandom random_;
  ManualClock clock_;
  std::optional<DeviceRegistry> registry_;
};

TEST_F(DeviceRegistryTest, FirstPairingCreatesTheStoredList) {
  EXPECT_TRUE(registry().devices().empty());
  // Loading from an empty store writes nothing; the item first appears with the first pairing.
  EXPECT_TRUE(backend_.items.empty());
  const std::string token = registry().authorize("PHONE-1", "Anna's phone");

  // CountingRandom yields 1, 2, 3 and so on, so the first token must be the base64 of the bytes 1
  // to 32. That is 44 characters with one padding sign.
  std::vector<std::uint8_t> bytes(32);
  for (std::size_t index = 0; index < bytes.size(); ++index) bytes[index] = index + 1;
  EXPECT_EQ(token, base64Encode(bytes));
  EXPECT_EQ(token.size(), 44u);
  EXPECT_EQ(token.back(), '=');

  const std::string hash = SecureStore::sha256Hex(token);
  EXPECT_EQ(
      registry().devices(),
      (std::vector<AuthorizedDevice>{{"PHONE-1", "Anna's phone", hash, kStartSinceReferenceDate}}));
  // The time is in seconds since 2001: 1767225600 less the 978307200 seconds from 1970 to 2001
  // gives 788918400. It is written with .0 because it is a double.
  EXPECT_EQ(stored(), R"([{"id":"PHONE-1","name":"Anna's phone","tokenHash":")" + hash +
                          R"(","pairedAt":788918400.0}])");
  // The store must hold the hash only. The token itself exists nowhere but in the return value of
  // authorize().
  EXPECT_EQ(stored().find(token), std::string::npos);
}

TEST_F(DeviceRegistryTest, ListIsKeptOldestFirstAndRepairingMovesToTheEnd) {
  const std::string firstToken = registry().authorize("A", "a");
  registry().authorize("B", "b");
  registry().authorize("C", "c");
  EXPECT_EQ(idsOf(registry().devices()), (std::vector<std::string>{"A", "B", "C"}));
  clock_.advanceSeconds(60);
  // Pairing a known id again replaces its entry instead of adding a second one: new name, new
  // time, new token and last place in the list. The old token stops working at once.
  const std::string newToken = registry().authorize("A", "a2");
  EXPECT_EQ(idsOf(registry().devices()), (std::vector<std::string>{"B", "C", "A"}));
  EXPECT_EQ(registry().devices().back().pairedAt, kStartSinceReferenceDate + 60);
  EXPECT_EQ(registry().deviceForToken(firstToken), std::nullopt);
  ASSERT_TRUE(registry().deviceForToken(newToken));
  EXPECT_EQ(registry().deviceForToken(newToken)->name, "a2");
  // The stored list says the same after a restart.
  registry_.reset();
  EXPECT_EQ(idsOf(registry().devices()), (std::vector<std::string>{"B", "C", "A"}));
  EXPECT_TRUE(registry().deviceForToken(newToken));
}

TEST_F(DeviceRegistryTest, NamesAreCutToEightyCharacters) {
  // Three emoji held together by two zero-width joiners, 18 bytes in all. Cutting by bytes or code
  // points would break such a group apart; 80 characters here means 80 visible ones, or 1440
  // bytes.
  const std::string family =
      "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F"
      "\x91\xA7";  // one character of three code points
  struct Case {
    std::string name;
    std::string expected;
  };
  const Case cases[] = {
      {std::string(100, 'x'), std::string(80, 'x')},
      {std::string(80, 'x'), std::string(80, 'x')},
      {"short", "short"},
      {repeated(family, 81), repeated(family, 80)},
      {repeated("e\xCC\x81", 85), repeated("e\xCC\x81", 80)},
  };
  for (const Case& c : cases) {
    // Using the same id each time replaces the previous entry, so back() is the device just
    // paired.
    registry().authorize("id", c.name);
    EXPECT_EQ(registry().devices().back().name, c.expected);
  }
}

TEST_F(DeviceRegistryTest, TokenLookup) {
  const std::string token = registry().authorize("A", "a");
  const std::string exactly128(128, 'k');
  const std::string over128(129, 'k');
  // These two tokens could not come from authorize(), so their hashes are put in the list
  // directly. Both are really there: if the one of 129 characters is not found, it is its length
  // that was refused, with 128 as the longest allowed.
  auto list = registry().devices();
  list.push_back({"L128", "x", SecureStore::sha256Hex(exactly128), 0});
  list.push_back({"L129", "x", SecureStore::sha256Hex(over128), 0});
  registry().save(list);

  std::string changedCase = token;
  // Swaps upper and lower case and leaves digits and signs alone. Base64 is case-sensitive, so the
  // result is a different token.
  for (char& c : changedCase) c = std::isupper(c) ? std::tolower(c) : std::toupper(c);
  struct Case {
    std::string token;
    std::optional<std::string> id;
  };
  const Case cases[] = {
      {token, "A"},
      {token + "\n", std::nullopt},
      {" " + token, std::nullopt},
      {changedCase, std::nullopt},
      {"", std::nullopt},
      {exactly128, "L128"},
      {over128, std::nullopt},
  };
  for (const Case& c : cases) {
    // The token is taken exactly as given: a space before it or a newline after it is not trimmed
    // and leads to no match.
    const std::optional<AuthorizedDevice> device = registry().deviceForToken(c.token);
    EXPECT_EQ(device ? std::optional(device->id) : std::nullopt, c.id) << c.token;
  }
}

TEST_F(DeviceRegistryTest, FirstMatchInListOrderWins) {
  const std::string hash = SecureStore::sha256Hex("shared");
  // save() accepts two devices with the same hash, so the lookup needs a fixed rule for which one
  // it returns.
  registry().save({{"first", "1", hash, 0}, {"second", "2", hash, 0}});
  EXPECT_EQ(registry().deviceForToken("shared")->id, "first");
}

TEST_F(DeviceRegistryTest, Revoke) {
  registry().authorize("A", "a");
  const std::string token = registry().authorize("B", "b");
  const int writesBefore = backend_.callCount(Operation::update);
  // Revoking an unknown id is no error, yet it still writes the unchanged list once.
  registry().revoke("unknown");
  EXPECT_EQ(backend_.callCount(Operation::update), writesBefore + 1);
  EXPECT_EQ(idsOf(registry().devices()), (std::vector<std::string>{"A", "B"}));
  registry().revoke("A");
  EXPECT_EQ(idsOf(registry().devices()), (std::vector<std::string>{"B"}));
  registry().revoke("B");
  EXPECT_EQ(registry().deviceForToken(token), std::nullopt);
  // With the last device gone the item stays as an empty list; it is not deleted.
  EXPECT_EQ(stored(), "[]");
}

TEST_F(DeviceRegistryTest, StoredListDecoding) {
  struct Case {
    const char* name;
    std::string stored;
    bool loads;
  };
  // One bad element makes the whole list unreadable; nothing is skipped or repaired. Unknown keys
  // are ignored, and pairedAt may be an integer but not a Boolean. The number 1e400 is beyond the
  // range of a double, which ends near 1.8e308.
  const Case cases[] = {
      {"seconds since 2001", R"([{"id":"A","name":"a","tokenHash":"h","pairedAt":7.5e8}])", true},
      {"integer seconds and extra keys",
       R"([{"id":"A","name":"a","tokenHash":"h","pairedAt":7,"color":"red"}])", true},
      {"empty array", "[]", true},
      {"date string", R"([{"id":"A","name":"a","tokenHash":"h","pairedAt":"2024-01-01"}])", false},
      {"Boolean date", R"([{"id":"A","name":"a","tokenHash":"h","pairedAt":true}])", false},
      {"missing key", R"([{"id":"A","name":"a","pairedAt":1}])", false},
      {"number as id", R"([{"id":1,"name":"a","tokenHash":"h","pairedAt":1}])", false},
      {"out-of-range number", R"([{"id":"A","name":"a","tokenHash":"h","pairedAt":1e400}])", false},
      {"object instead of array", R"({"id":"A"})", false},
      {"element not an object", "[1]", false},
      {"truncated", R"([{"id":"A","name":)", false},
      {"empty", "", false},
      {"invalid UTF-8", "[{\"id\":\"\xff\",\"name\":\"a\",\"tokenHash\":\"h\",\"pairedAt\":1}]",
       false},
  };
  for (const Case& c : cases) {
    // Each case gets its own backend, so the call counts checked at the end start from zero and
    // the planted text cannot leak into the next case.
    FakeSecretStore backend;
    backend.items[std::string(kAccount)] = c.stored;
    SecureStore secure(backend);
    try {
      // The constructor does the decoding, so it alone decides between the two outcomes below.
      DeviceRegistry registry(secure, random_, clock_);
      EXPECT_TRUE(c.loads) << c.name;
    } catch (const DeviceRegistry::FormatFailure& failure) {
      EXPECT_FALSE(c.loads) << c.name;
      EXPECT_STREQ(failure.what(),
                   "The data couldn't be read because it isn't in the correct format.");
    }
    // Loading never writes, least of all an empty list over a corrupt one.
    EXPECT_EQ(backend.items.at(std::string(kAccount)), c.stored) << c.name;
    EXPECT_EQ(backend.callCount(Operation::update) + backend.callCount(Operation::add), 0);
  }
}

TEST_F(DeviceRegistryTest, KeychainErrorOnLoadIsThrown) {
  // Has to be set before the first registry() call, since that call does the load. The status must
  // come out unchanged and not be taken for an empty list.
  backend_.failOperation(Operation::read, -25308);
  EXPECT_EQ(test::keychainStatusOf([&] { registry(); }), -25308);
}

TEST_F(DeviceRegistryTest, FailedWritesLeaveMemoryAndStoreUnchanged) {
  // One device is paired first so that the item exists and later changes go through update, the
  // operation that is made to fail.
  const std::string token = registry().authorize("A", "a");
  const auto devicesBefore = registry().devices();
  const std::string storedBefore = stored();

  backend_.failOperation(Operation::update, -61);
  EXPECT_EQ(test::keychainStatusOf([&] { registry().authorize("B", "b"); }), -61);
  // Pairing the same device again has more to lose: if memory changed before the write, the old
  // entry and its token would already be gone.
  EXPECT_EQ(test::keychainStatusOf([&] { registry().authorize("A", "again"); }), -61);
  EXPECT_EQ(test::keychainStatusOf([&] { registry().revoke("A"); }), -61);
  backend_.clearFailures();
  EXPECT_EQ(registry().devices(), devicesBefore);
  EXPECT_EQ(stored(), storedBefore);
  EXPECT_TRUE(registry().deviceForToken(token));

  // The update failure has been cleared, so kIo can only come from the random source. Nothing has
  // been written at that point.
  random_.failing = true;
  EXPECT_EQ(test::keychainStatusOf([&] { registry().authorize("B", "b"); }), kIo);
  random_.failing = false;
  EXPECT_EQ(registry().devices(), devicesBefore);
  EXPECT_EQ(stored(), storedBefore);

  // A write that does not read back is a failure too; what the store holds then is unknown, but
  // memory keeps the old list.
  backend_.overrideReads(std::optional<std::string>("other bytes"));
  // The write itself reports success here. The error comes from reading the item back and finding
  // other bytes.
  EXPECT_EQ(test::keychainStatusOf([&] { registry().revoke("A"); }), kIo);
  EXPECT_EQ(registry().devices(), devicesBefore);
}

TEST_F(DeviceRegistryTest, TextThatIsNotUtf8IsRefused) {
  // The byte 0xff cannot occur in UTF-8, and 0xc3 in the next line begins a two-byte character
  // that never ends. Both calls must fail before anything changes, so memory and store are still
  // empty afterwards.
  EXPECT_THROW(registry().authorize("A", "bad \xff name"), DeviceRegistry::FormatFailure);
  EXPECT_THROW(registry().save({{"\xc3", "a", "h", 0}}), DeviceRegistry::FormatFailure);
  EXPECT_TRUE(registry().devices().empty());
  EXPECT_TRUE(backend_.items.empty());
}

}  // namespace
}  // namespace tovrane
