/*
 * Builds small self-signed certificates with chosen validity texts and checks how
 * CertificateValidity::check judges them at a given moment. certificate() does the building,
 * certificateOfSize() tunes its padding until the encoding has a wanted length, and failureOf()
 * turns the thrown Failure into an optional kind, so that a table can hold acceptance and refusal
 * side by side. Times are plain Unix seconds turned into WallTime by at(), so no clock is
 * involved. The last test needs no certificate: it compares the message texts of each failure kind
 * in both languages.
 */
#include "trust/certificate_validity.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <memory>
#include <optional>

namespace tovrane {
namespace {

using Kind = CertificateValidity::FailureKind;
using std::chrono::nanoseconds;

// 2026-01-01T00:00:00Z, where ManualClock starts.
constexpr std::int64_t kStart = 1'767'225'600;

// The nanosecond offset lets a case stand one tick before a boundary, as in at(kStart,
// nanoseconds(-1)).
WallTime at(std::int64_t seconds, nanoseconds offset = nanoseconds(0)) {
  return WallTime(std::chrono::seconds(seconds)) + offset;
}

// Writes the text without any syntax check, which is what lets the tests plant malformed dates.
// The tag is chosen by length alone: 13 characters, as in 250101000000Z, become a UTCTime, and
// every other length a GeneralizedTime.
void setTime(ASN1_TIME* time, const std::string& text) {
  ASN1_STRING_set(time, text.data(), static_cast<int>(text.size()));
  time->type = text.size() == 13 ? V_ASN1_UTCTIME : V_ASN1_GENERALIZEDTIME;
}

// The key is made on the first call and shared by all certificates of the run, so no time goes
// into a new key for each table row. It is never freed, so callers must not free it either.
EVP_PKEY* testKey() {
  static EVP_PKEY* const key = EVP_EC_gen("P-256");
  return key;
}

// A signed certificate with the validity texts exactly as given (not necessarily well-formed)
// and an extension of `padding` bytes to reach a chosen size.
std::string certificate(const std::string& notBefore, const std::string& notAfter,
                        std::size_t padding = 0) {
  std::unique_ptr<X509, decltype(&X509_free)> x(X509_new(), X509_free);
  X509_set_version(x.get(), X509_VERSION_3);
  ASN1_INTEGER_set(X509_get_serialNumber(x.get()), 1);
  // This pointer belongs to the certificate and must not be freed. Setting the issuer below copies
  // the name, which makes subject and issuer equal.
  X509_NAME* name = X509_get_subject_name(x.get());
  X509_NAME_add_entry_by_NID(name, NID_commonName, MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>("test"), -1, -1, 0);
  X509_set_issuer_name(x.get(), name);
  setTime(X509_getm_notBefore(x.get()), notBefore);
  setTime(X509_getm_notAfter(x.get()), notAfter);
  X509_set_pubkey(x.get(), testKey());
  if (padding > 0) {
    const std::string bytes(padding, 'p');
    ASN1_OCTET_STRING* value = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(value, reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
    ASN1_OBJECT* oid = OBJ_txt2obj("1.3.6.1.4.1.55555.1", 1);
    // The extension takes copies of the object identifier and the value, and X509_add_ext copies
    // the extension in turn. All three objects therefore stay ours and are freed here.
    X509_EXTENSION* extension = X509_EXTENSION_create_by_OBJ(nullptr, oid, 0, value);
    X509_add_ext(x.get(), extension, -1);
    X509_EXTENSION_free(extension);
    ASN1_OBJECT_free(oid);
    ASN1_OCTET_STRING_free(value);
  }
  // Signing comes last because the signature covers every field set above; a later change would
  // leave it wrong.
  X509_sign(x.get(), testKey(), EVP_sha256());
  // Starting from a null pointer makes i2d_X509 allocate the buffer itself, so it has to go back
  // through OPENSSL_free once copied.
  unsigned char* der = nullptr;
  const int length = i2d_X509(x.get(), &der);
  std::string result(reinterpret_cast<char*>(der), static_cast<std::size_t>(length));
  OPENSSL_free(der);
  return result;
}

// A valid certificate of exactly `size` bytes (signatures vary by a byte or two, so retry).
std::string certificateOfSize(std::size_t size) {
  // 400 is a first guess at the bytes around the padding. The size must be larger than that, or
  // the padding would go negative and turn into a huge std::size_t in the cast.
  auto padding = static_cast<std::int64_t>(size) - 400;
  for (int attempt = 0; attempt < 50; ++attempt) {
    std::string der =
        certificate("250101000000Z", "300101000000Z", static_cast<std::size_t>(padding));
    if (der.size() == size) return der;
    // Corrects the padding by the miss: a result 3 bytes too long takes 3 bytes off. The next
    // signature may again differ in length, hence the loop instead of a single correction.
    padding += static_cast<std::int64_t>(size) - static_cast<std::int64_t>(der.size());
  }
  // The recorded failure makes the test fail whatever the caller then does with the empty string.
  ADD_FAILURE() << "could not build a certificate of " << size << " bytes";
  return {};
}

// Returns nullopt when the certificate is accepted. Exceptions of other types are not caught, so
// they fail the test instead of passing for a refusal.
std::optional<Kind> failureOf(std::string_view der, WallTime now) {
  try {
    CertificateValidity::check(der, now);
    return std::nullopt;
  } catch (const CertificateValidity::Failure& failure) {
    return failure.kind();
  }
}

TEST(CertificateValidityTest, DatesDecide) {
  struct Case {
    const char* name;
    std::string notBefore;
    std::string notAfter;
    WallTime now;
    std::optional<Kind> expected;
  };
  // 2026 has 365 days, so this is exactly 2027-01-01T00:00:00Z, the notValidAfter of the boundary
  // cases.
  const std::int64_t nextYear = kStart + 365 * 86400;
  // The period includes its start and excludes its end: valid at notValidBefore, expired at
  // notValidAfter. A period that is empty or reversed is invalid at whatever time it is asked
  // about, so the empty one is still invalid, not expired, a year later.
  const Case cases[] = {
      {"now at notValidBefore", "260101000000Z", "270101000000Z", at(kStart), std::nullopt},
      {"just before notValidBefore", "260101000000Z", "270101000000Z", at(kStart, nanoseconds(-1)),
       Kind::notYetValid},
      {"now at notValidAfter", "250101000000Z", "270101000000Z", at(nextYear), Kind::expired},
      {"just before notValidAfter", "250101000000Z", "270101000000Z", at(nextYear, nanoseconds(-1)),
       std::nullopt},
      {"empty period", "260101000000Z", "260101000000Z", at(kStart), Kind::invalid},
      {"empty period, later", "260101000000Z", "260101000000Z", at(nextYear), Kind::invalid},
      {"reversed period", "270101000000Z", "260101000000Z", at(kStart), Kind::invalid},
      {"GeneralizedTime after 2049", "20250101000000Z", "20500101000000Z", at(kStart),
       std::nullopt},
      {"year 9999", "250101000000Z", "99991231235959Z", at(kStart), std::nullopt},
      {"UTCTime without seconds", "2501010000Z", "300101000000Z", at(kStart), Kind::invalid},
      {"UTCTime with an offset", "250101000000+0100", "300101000000Z", at(kStart), Kind::invalid},
      {"GeneralizedTime with a fraction", "20250101000000.5Z", "20300101000000Z", at(kStart),
       Kind::invalid},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failureOf(certificate(c.notBefore, c.notAfter), c.now), c.expected) << c.name;
  }
}

TEST(CertificateValidityTest, ReturnsNotValidAfter) {
  EXPECT_EQ(CertificateValidity::check(certificate("250101000000Z", "270101000000Z"), at(kStart)),
            at(kStart + 365 * 86400));
  // A date in the year 9999 must come back as the largest WallTime. A 64-bit count of nanoseconds
  // ends in 2262, so a plain conversion would overflow.
  EXPECT_EQ(CertificateValidity::check(certificate("250101000000Z", "99991231235959Z"), at(kStart)),
            WallTime::max());
}

TEST(CertificateValidityTest, OnlyStrictCompleteDerIsAccepted) {
  const std::string good = certificate("250101000000Z", "300101000000Z");
  // The unaltered certificate must pass first, or the refusals below could have some other cause.
  ASSERT_EQ(failureOf(good, at(kStart)), std::nullopt);
  // Indefinite-length (BER) outer sequence around the same content.
  ASSERT_EQ(static_cast<unsigned char>(good[1]), 0x82);
  const std::string indefinite = "\x30\x80" + good.substr(4) + std::string(2, '\0');
  // Covers both directions: bytes missing at the end, and bytes left over after a complete
  // certificate, even when they form a second valid one.
  const std::string cases[] = {
      "",
      "garbage",
      good.substr(0, good.size() - 1),
      good.substr(0, good.size() / 2),
      good + '\0',
      good + good,
      indefinite,
  };
  for (const std::string& der : cases) {
    EXPECT_EQ(failureOf(der, at(kStart)), Kind::invalid) << der.size() << " bytes";
  }
}

TEST(CertificateValidityTest, SizeLimit) {
  const std::string largest = certificateOfSize(CertificateValidity::kMaxCertificateBytes);
  EXPECT_EQ(failureOf(largest, at(kStart)), std::nullopt);
  // One byte more than the accepted certificate and built the same way, so the size is what
  // decides.
  const std::string tooLarge = certificateOfSize(CertificateValidity::kMaxCertificateBytes + 1);
  EXPECT_EQ(failureOf(tooLarge, at(kStart)), Kind::invalid);
}

TEST(CertificateValidityTest, FailureTexts) {
  struct Case {
    Kind kind;
    const char* english;
    const char* hungarian;
  };
  const Case cases[] = {
      {Kind::invalid, "The Mac security certificate could not be checked.",
       "A Mac biztonsági tanúsítványát nem sikerült ellenőrizni."},
      {Kind::expired, "The Mac security certificate has expired.",
       "A Mac biztonsági tanúsítványa lejárt."},
      {Kind::notYetValid,
       "The Mac security certificate is not valid yet. Check the date and time on both devices.",
       "A Mac biztonsági tanúsítványa még nem érvényes. Ellenőrizd a dátumot és az időt mindkét "
       "eszközön."},
  };
  for (const Case& c : cases) {
    // The kind alone determines a failure: its what() is the English text, and two failures of the
    // same kind compare equal.
    const CertificateValidity::Failure failure(c.kind);
    EXPECT_STREQ(failure.what(), c.english);
    EXPECT_EQ(failure.description(AppLanguage::en), c.english);
    EXPECT_EQ(failure.description(AppLanguage::hu), c.hungarian);
    EXPECT_EQ(failure, CertificateValidity::Failure(c.kind));
  }
}

}  // namespace
}  // namespace tovrane
