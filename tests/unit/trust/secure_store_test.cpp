/*
 * Checks the store that keeps credentials in a secret backend, here a fake one whose operations
 * can be made to fail. A save tries an update first, adds the item if the update finds none, then
 * reads it back and compares. A failure at one of these steps surfaces as SecureStore::Failure
 * with the backend's status, which the tests collect through statusOfSave(). The hash helpers are
 * checked against known digests.
 */
#include "trust/secure_store.h"

#include <gtest/gtest.h>

#include "keychain_status.h"
#include "platform/fake/fake_secret_store.h"

namespace tovrane {
namespace {

using namespace secret_status;
using Operation = FakeSecretStore::Operation;

TEST(SecureStoreFailureTest, DescriptionCarriesTheStatus) {
  EXPECT_STREQ(SecureStore::Failure(-36).what(),
               "Keychain error (-36). Credentials were not changed.");
  EXPECT_EQ(SecureStore::Failure(-25300).description(),
            "Keychain error (-25300). Credentials were not changed.");
  EXPECT_EQ(SecureStore::Failure(7).status(), 7);
}

TEST(SecureStoreHashTest, Sha256HexIsLowerCaseOfTheExactBytes) {
  EXPECT_EQ(SecureStore::sha256Hex(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(SecureStore::sha256Hex("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_NE(SecureStore::sha256Hex("abc\n"), SecureStore::sha256Hex("abc"));
  EXPECT_NE(SecureStore::sha256Hex("ABC"), SecureStore::sha256Hex("abc"));
  // Bytes below 0x10 must keep their leading zero, so 0x0f becomes "0f" and four bytes always give
  // eight digits.
  const std::uint8_t bytes[] = {0x00, 0x0f, 0xa0, 0xff};
  EXPECT_EQ(SecureStore::hexString(bytes), "000fa0ff");
}

class SecureStoreTest : public testing::Test {
 protected:
  // Turns the outcome of a save into a number: kSuccess when nothing is thrown, otherwise the
  // status of the Failure.
  std::int32_t statusOfSave(std::string_view data, std::string_view account) {
    return test::keychainStatusOf([&] { store_.save(data, account); });
  }

  // Declared before store_, which is built on it. Tests change this object directly and the store
  // sees the change.
  FakeSecretStore backend_;
  SecureStore store_{backend_};
};

TEST_F(SecureStoreTest, LoadOfAMissingItemIsNothing) {
  EXPECT_EQ(store_.load("host-id.v2"), std::nullopt);
  backend_.items["host-id.v2"] = "ID";
  EXPECT_EQ(store_.load("host-id.v2"), "ID");
}

TEST_F(SecureStoreTest, LoadErrorsAreThrownWithTheirStatus) {
  backend_.failOperation(Operation::read, -25308);
  EXPECT_EQ(statusOfSave("x", "a"), -25308);  // the read-back fails the same way
  EXPECT_EQ(test::keychainStatusOf([&] { store_.load("a"); }), -25308);
}

TEST_F(SecureStoreTest, SaveAddsThenUpdatesInPlace) {
  EXPECT_EQ(statusOfSave("one", "a"), kSuccess);
  EXPECT_EQ(backend_.callCount(Operation::add), 1);
  EXPECT_EQ(statusOfSave("two", "a"), kSuccess);
  EXPECT_EQ(statusOfSave("two", "a"), kSuccess);
  EXPECT_EQ(backend_.callCount(Operation::add), 1);
  // One update per save: the first finds no item and leads to the add, the other two succeed, even
  // though the last writes the same text.
  EXPECT_EQ(backend_.callCount(Operation::update), 3);
  EXPECT_EQ(backend_.items.at("a"), "two");
}

TEST_F(SecureStoreTest, WriteFailuresAreThrownWithTheirStatus) {
  struct Case {
    Operation failing;
    std::int32_t status;
    bool itemExists;
  };
  const Case cases[] = {
      {Operation::update, -61, true},
      {Operation::update, -36, false},  // not "missing": no add is tried
      {Operation::add, -61, false},
      {Operation::add, kDuplicateItem, false},
  };
  for (const Case& c : cases) {
    // A new backend for each case, so that no forced failure or item carries over.
    FakeSecretStore backend;
    if (c.itemExists) backend.items["a"] = "old";
    backend.failOperation(c.failing, c.status);
    SecureStore store(backend);
    try {
      store.save("new", "a");
      ADD_FAILURE() << "no failure for status " << c.status;
    } catch (const SecureStore::Failure& failure) {
      EXPECT_EQ(failure.status(), c.status);
    }
    // A failed write must leave the old value in place, or no item where there was none.
    EXPECT_EQ(backend.items.count("a") ? backend.items.at("a") : "", c.itemExists ? "old" : "");
    if (c.failing == Operation::update) {
      EXPECT_EQ(backend.callCount(Operation::add), 0);
    }
  }
}

TEST_F(SecureStoreTest, ReadBackThatDiffersIsAnIoError) {
  // The write itself succeeds here; only the comparison with what is read back can notice the
  // difference.
  backend_.overrideReads(std::optional<std::string>("other"));
  EXPECT_EQ(statusOfSave("new", "a"), kIo);
  backend_.overrideReads(std::optional<std::string>());  // reads find no item
  EXPECT_EQ(statusOfSave("new", "a"), kIo);
  try {
    store_.save("new", "a");
  } catch (const SecureStore::Failure& failure) {
    // There is no backend status to pass on when the texts differ, so the message shows that of
    // kIo, -36.
    EXPECT_EQ(std::string(failure.what()), "Keychain error (-36). Credentials were not changed.");
  }
}

}  // namespace
}  // namespace tovrane
