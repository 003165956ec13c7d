/*
 * Tests how HostIdentity::loadOrCreate obtains the host's key and certificate: it reads both from
 * the secret store, makes a new pair when there is none or when the stored items do not form a
 * pair, and otherwise applies the validity check. Unusable items are moved aside, not deleted,
 * while a readable pair that fails the check stops the start and stays where it is. Most tests run
 * on a fake store with a manual clock; the last uses real files. A store error must come out with
 * its status and not lead to a new identity.
 */
#include "trust/host_identity.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <regex>

#include "base/manual_clock.h"
#include "counting_random.h"
#include "keychain_status.h"
#include "platform/fake/fake_secret_store.h"
#include "platform/linux/file_secret_store.h"
#include "support/test_dirs.h"
#include "trust/certificate_validity.h"
#include "trust/secure_store.h"

namespace tovrane {
namespace {

using namespace secret_status;
using Operation = FakeSecretStore::Operation;
using Kind = CertificateValidity::FailureKind;
const std::string kKey(HostIdentity::kKeyAccount);
const std::string kCertificate(HostIdentity::kCertificateAccount);

// Certificates hold whole seconds, so both sides of a comparison are reduced to seconds first.
std::int64_t secondsOf(WallTime time) {
  return std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count();
}

std::unique_ptr<X509, decltype(&X509_free)> parse(const std::string& der) {
  // d2i_X509 moves the pointer it is given, so it gets a local one. It returns null for bytes it
  // cannot parse and ignores bytes after the certificate, so a result here does not mean that the
  // text was consumed completely.
  const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
  return {d2i_X509(nullptr, &bytes, static_cast<long>(der.size())), X509_free};
}

std::int64_t secondsOf(const ASN1_TIME* time) {
  std::tm fields{};
  EXPECT_EQ(ASN1_TIME_to_tm(time, &fields), 1);
  // timegm reads the fields as UTC. mktime would apply the local time zone and make the result
  // depend on the machine.
  return timegm(&fields);
}

std::string extensionValue(X509* certificate, int index) {
  // Returns the encoded bytes with their explicit length, because an extension value can contain
  // zero bytes. The data still belongs to the certificate and is only copied here.
  const ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(X509_get_ext(certificate, index));
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(data)),
                     static_cast<std::size_t>(ASN1_STRING_length(data)));
}

class HostIdentityTest : public testing::Test {
 protected:
  // Each call acts like one start of the host: what carries over from one to the next is in
  // store_.
  HostIdentity load() { return HostIdentity::loadOrCreate(secureStore_, clock_, random_); }
  // The kind of certificate failure, or nullopt when the load succeeded.
  std::optional<Kind> certificateFailureOfLoad() {
    // Other exceptions pass through and fail the test, so a store error is not mistaken for a
    // certificate problem.
    try {
      load();
      return std::nullopt;
    } catch (const CertificateValidity::Failure& failure) {
      return failure.kind();
    }
  }
  std::int32_t keychainFailureOfLoad() {
    return test::keychainStatusOf([this] { load(); });
  }

  // secureStore_ refers to store_, so store_ has to be declared first.
  FakeSecretStore store_;
  SecureStore secureStore_{store_};
  ManualClock clock_;
  test::CountingRandom random_;
};

TEST_F(HostIdentityTest, FirstStartMakesTheCertificate) {
  const WallTime createdAt = clock_.wallNow();
  const HostIdentity identity = load();
  ASSERT_EQ(store_.items.size(), 2u);
  EXPECT_EQ(store_.items.at(kCertificate), identity.certificateDer());
  EXPECT_TRUE(std::regex_match(identity.fingerprint(), std::regex("[0-9a-f]{64}")));
  EXPECT_EQ(identity.fingerprint(), SecureStore::sha256Hex(identity.certificateDer()));
  // 157680000 seconds are five times 365 days, counted from the creation and not from the earlier
  // notBefore. With the clock at 2026-01-01 the end falls on 2030-12-31, a day short of five
  // calendar years because 2028 is a leap year.
  EXPECT_EQ(secondsOf(identity.validUntil()), secondsOf(createdAt) + 157'680'000);

  const auto certificate = parse(identity.certificateDer());
  ASSERT_TRUE(certificate);
  EXPECT_EQ(X509_get_version(certificate.get()), X509_VERSION_3);
  // The start lies 300 seconds before the creation, here 23:55 on the previous day, so a device
  // whose clock runs up to five minutes behind still finds the certificate valid.
  EXPECT_EQ(secondsOf(X509_get0_notBefore(certificate.get())), secondsOf(createdAt) - 300);
  EXPECT_EQ(secondsOf(X509_get0_notAfter(certificate.get())), secondsOf(createdAt) + 157'680'000);
  // The serial is the ASCII text of an upper-case UUID, 36 bytes.
  const ASN1_INTEGER* serial = X509_get0_serialNumber(certificate.get());
  // Takes the content bytes of the integer as text. A hexadecimal digit in ASCII is below 0x80, so
  // the number is positive without a leading zero byte and the length stays at 36.
  const std::string serialBytes(reinterpret_cast<const char*>(ASN1_STRING_get0_data(serial)),
                                static_cast<std::size_t>(ASN1_STRING_length(serial)));
  EXPECT_TRUE(
      std::regex_match(serialBytes, std::regex("[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}")))
      << serialBytes;
  // Subject and issuer: one UTF8String commonName.
  for (X509_NAME* name :
       {X509_get_subject_name(certificate.get()), X509_get_issuer_name(certificate.get())}) {
    // Stops here unless there is exactly one entry, since the next lines read entry 0.
    ASSERT_EQ(X509_NAME_entry_count(name), 1);
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, 0);
    EXPECT_EQ(OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry)), NID_commonName);
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(entry);
    EXPECT_EQ(ASN1_STRING_type(value), V_ASN1_UTF8STRING);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value))),
              "Tovrane Local Host");
  }
  EXPECT_EQ(X509_get_signature_nid(certificate.get()), NID_ecdsa_with_SHA256);
  // Exactly three extensions, in order, with exact values.
  ASSERT_EQ(X509_get_ext_count(certificate.get()), 3);
  // The bytes are compared literally, so a different encoding of the same meaning fails too. The
  // first value is given its length of 2, because a string built from the literal alone would end
  // before the zero byte.
  const struct {
    int nid;
    bool critical;
    std::string der;
  } expected[] = {
      {NID_basic_constraints, true, std::string("\x30\x00", 2)},
      {NID_key_usage, true, "\x03\x02\x07\x80"},
      {NID_ext_key_usage, false, "\x30\x0A\x06\x08\x2B\x06\x01\x05\x05\x07\x03\x01"},
  };
  for (int index = 0; index < 3; ++index) {
    X509_EXTENSION* extension = X509_get_ext(certificate.get(), index);
    EXPECT_EQ(OBJ_obj2nid(X509_EXTENSION_get_object(extension)), expected[index].nid);
    EXPECT_EQ(X509_EXTENSION_get_critical(extension) == 1, expected[index].critical);
    EXPECT_EQ(extensionValue(certificate.get(), index), expected[index].der);
  }
}

TEST_F(HostIdentityTest, LaterStartsLoadTheSameIdentity) {
  const HostIdentity first = load();
  // Even a day later the stored pair is used as it is: the end date does not move with the start
  // of the host.
  clock_.advanceSeconds(86400);
  const HostIdentity second = load();
  EXPECT_EQ(second.fingerprint(), first.fingerprint());
  EXPECT_EQ(second.validUntil(), first.validUntil());
  // Both adds belong to the first load, one for the key and one for the certificate. The second
  // load added nothing.
  EXPECT_EQ(store_.callCount(Operation::add), 2);
  EXPECT_TRUE(store_.asideItems.empty());
}

TEST_F(HostIdentityTest, IdentityServesTls) {
  const HostIdentity identity = load();
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_server_method()),
                                                            SSL_CTX_free);
  ASSERT_TRUE(context);
  // Installing needs only a server context, no connection. Without a context the call reports
  // false and does not crash.
  EXPECT_TRUE(identity.installInto(context.get()));
  EXPECT_FALSE(identity.installInto(nullptr));
}

TEST_F(HostIdentityTest, UnusableItemsAreMovedAsideAndReplaced) {
  // A second store yields a complete identity of its own. Its certificate is intact but belongs to
  // another key, which gives the mismatch case below.
  FakeSecretStore other;
  SecureStore otherSecure(other);
  const HostIdentity otherIdentity = HostIdentity::loadOrCreate(otherSecure, clock_, random_);
  const HostIdentity original = load();
  // Copies, because each case empties the store before it plants its own items.
  const std::string key = store_.items.at(kKey);
  const std::string certificate = store_.items.at(kCertificate);

  // An absent value means that the item is not in the store at all, whereas an empty string is an
  // item without content.
  struct Case {
    const char* name;
    std::optional<std::string> key;
    std::optional<std::string> certificate;
  };
  const Case cases[] = {
      {"lone key", key, std::nullopt},
      {"lone certificate", std::nullopt, certificate},
      {"certificate of another key", key, other.items.at(kCertificate)},
      {"truncated certificate", key, certificate.substr(0, certificate.size() - 10)},
      {"garbage certificate", key, "garbage"},
      {"truncated key", key.substr(0, key.size() / 2), certificate},
      {"garbage key", "garbage", certificate},
      {"empty key", "", certificate},
  };
  for (const Case& c : cases) {
    store_.items.clear();
    store_.asideItems.clear();
    if (c.key) store_.items[kKey] = *c.key;
    if (c.certificate) store_.items[kCertificate] = *c.certificate;
    const HostIdentity fresh = load();
    EXPECT_NE(fresh.fingerprint(), original.fingerprint()) << c.name;
    EXPECT_NE(fresh.fingerprint(), otherIdentity.fingerprint()) << c.name;
    // Whatever was stored has to be kept byte for byte, key first and certificate second. This
    // includes the intact half of a pair, since neither half is of use without the other.
    std::vector<std::pair<std::string, std::string>> expectedAside;
    if (c.key) expectedAside.emplace_back(kKey, *c.key);
    if (c.certificate) expectedAside.emplace_back(kCertificate, *c.certificate);
    EXPECT_EQ(store_.asideItems, expectedAside) << c.name;
    // A further load returns the same identity, so the replacement was really stored and is not
    // made anew each time.
    EXPECT_EQ(load().fingerprint(), fresh.fingerprint()) << c.name;
  }
}

// A stored pair whose key is not an EC key, as this host makes, is still read as a pair: it is
// neither moved aside nor replaced.
TEST_F(HostIdentityTest, AStoredKeyOfAnotherKindIsStillRead) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), X509_free);
  ASSERT_TRUE(key && certificate);
  X509_set_version(certificate.get(), X509_VERSION_3);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
  // X509_gmtime_adj counts from the system clock, not from clock_, so whether the certificate is
  // valid at the fixture's time is left open. This is why the result of the load is ignored below.
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 86400);
  X509_set_pubkey(certificate.get(), key.get());
  // Ed25519 signs the message directly and takes no separate digest, hence the null argument.
  ASSERT_GT(X509_sign(certificate.get(), key.get(), nullptr), 0);
  // Works for keys and certificates alike, since both i2d functions have the same form: given a
  // null pointer they allocate the buffer, which is copied and then freed.
  const auto der = [](auto* object, auto encode) {
    unsigned char* bytes = nullptr;
    const int length = encode(object, &bytes);
    std::string out(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
    OPENSSL_free(bytes);
    return out;
  };
  store_.items[kKey] = der(key.get(), i2d_PrivateKey);
  store_.items[kCertificate] = der(certificate.get(), i2d_X509);
  const auto itemsBefore = store_.items;
  // Whether its certificate passes the strict check is not the point here.
  certificateFailureOfLoad();
  EXPECT_EQ(store_.items, itemsBefore);
  EXPECT_TRUE(store_.asideItems.empty());
}

TEST_F(HostIdentityTest, StoredCertificateThatFailsTheCheckStopsTheStart) {
  const WallTime createdAt = clock_.wallNow();
  load();
  const auto itemsBefore = store_.items;
  // The end is exclusive, so exactly one lifetime after the creation the certificate has already
  // expired.
  clock_.setWall(createdAt + HostIdentity::kLifetime);
  EXPECT_EQ(certificateFailureOfLoad(), Kind::expired);
  // The first valid moment is the creation time less the backdating; one second before that is too
  // early.
  clock_.setWall(createdAt - HostIdentity::kBackdating - std::chrono::seconds(1));
  EXPECT_EQ(certificateFailureOfLoad(), Kind::notYetValid);
  // Back to a valid time, so that the next failure can only come from the changed bytes.
  clock_.setWall(createdAt);
  // Bytes after the certificate: the pair still matches, but the certificate is not clean DER.
  store_.items[kCertificate] += '\0';
  EXPECT_EQ(certificateFailureOfLoad(), Kind::invalid);
  store_.items[kCertificate].pop_back();
  // Nothing was replaced or moved along the way.
  EXPECT_EQ(store_.items, itemsBefore);
  EXPECT_TRUE(store_.asideItems.empty());
  // With clock and bytes restored the same pair loads again, so the failed starts did no lasting
  // harm.
  EXPECT_EQ(certificateFailureOfLoad(), std::nullopt);
}

TEST_F(HostIdentityTest, KeychainFailures) {
  struct Case {
    const char* name;
    Operation operation;
    std::int32_t injected;
    std::int32_t expected;
  };
  // A failed lookup must not be taken for a missing item, or a passing store error would cost the
  // host its identity. In the last case the status says success although nothing was kept, so only
  // reading back after the adds reveals it.
  const Case cases[] = {
      {"lookup fails", Operation::read, -25308, -25308},
      {"key cannot be added", Operation::add, -34, -34},
      // Adds that report success but keep nothing: the identity is still missing.
      {"identity missing after the adds", Operation::add, kSuccess, kItemNotFound},
  };
  for (const Case& c : cases) {
    // An empty store makes every case take the path that creates an identity.
    store_.items.clear();
    store_.failOperation(c.operation, c.injected);
    EXPECT_EQ(keychainFailureOfLoad(), c.expected) << c.name;
    store_.clearFailures();
  }
  // The store is still empty here, so a new identity has to be made and needs random bytes. Their
  // failure is reported as kIo.
  random_.failing = true;
  EXPECT_EQ(keychainFailureOfLoad(), kIo);
}

// Delegates to a fake; the certificate account already holds the new certificate when it is
// added, as when an earlier attempt stored it.
class CertificateAlreadyThere final : public SecretStore {
 public:
  // Keeps a reference only, so the inner store must outlive this object.
  explicit CertificateAlreadyThere(FakeSecretStore& inner) : inner_(inner) {}
  std::int32_t read(std::string_view account, std::string& data) override {
    return inner_.read(account, data);
  }
  std::int32_t add(std::string_view account, std::string_view data) override {
    // Puts the very same bytes in place just before the inner add, which then finds the account
    // occupied. The key account is passed on untouched.
    if (account == HostIdentity::kCertificateAccount) inner_.items[std::string(account)] = data;
    return inner_.add(account, data);
  }
  std::int32_t update(std::string_view account, std::string_view data) override {
    return inner_.update(account, data);
  }
  std::int32_t moveAside(std::string_view account, std::string* keptAt = nullptr) override {
    return inner_.moveAside(account, keptAt);
  }

 private:
  FakeSecretStore& inner_;
};

TEST_F(HostIdentityTest, DuplicateCertificateDoesNotStopCreation) {
  CertificateAlreadyThere store(store_);
  SecureStore secure(store);
  // Goes through the wrapper and not through the fixture's secureStore_, which would bypass it.
  // Creation is expected to go on because the certificate already stored is the one being added.
  const HostIdentity identity = HostIdentity::loadOrCreate(secure, clock_, random_);
  EXPECT_EQ(store_.items.at(kCertificate), identity.certificateDer());
}

TEST(HostIdentityFileTest, SameIdentityAfterReloadAndAsideFilesKept) {
  test::TempDir dir;
  FileSecretStore store(dir.path() / "secure");
  SecureStore secure(store);
  ManualClock clock;
  test::CountingRandom random;
  const HostIdentity first = HostIdentity::loadOrCreate(secure, clock, random);
  EXPECT_EQ(HostIdentity::loadOrCreate(secure, clock, random).fingerprint(), first.fingerprint());

  // Damage the key file: it is kept aside and a new identity takes its place.
  const auto keyFile =
      dir.path() / "secure" / FileSecretStore::fileNameFor(HostIdentity::kKeyAccount);
  // Cuts the key to 20 bytes, too few for a complete key, while the certificate file stays intact.
  std::filesystem::resize_file(keyFile, 20);
  const HostIdentity second = HostIdentity::loadOrCreate(secure, clock, random);
  EXPECT_NE(second.fingerprint(), first.fingerprint());
  // Counts everything in the directory, so a leftover temporary file would make the number wrong
  // as well.
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "secure")) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 4u);  // the new pair and the two old files
  // The two files kept aside must not disturb the next load, which has to pick the new pair.
  EXPECT_EQ(HostIdentity::loadOrCreate(secure, clock, random).fingerprint(), second.fingerprint());
}

}  // namespace
}  // namespace tovrane
