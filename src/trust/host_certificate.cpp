/*
 * Builds a fresh P-256 key and a certificate signed with that same key, then returns both as DER
 * strings. create() fills the certificate field by field through the helpers, signs it once it is
 * complete, and only then encodes it. Library objects are held in Owned pointers, so when
 * require() turns a failed call into an exception, whatever was built so far is released.
 */
#include "trust/host_certificate.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace tovrane {

namespace {

// Takes the library's free function as a template argument, so an Owned pointer stores no deleter
// of its own and is as small as a raw pointer.
template <auto Free>
struct Deleter {
  template <typename T>
  void operator()(T* object) const {
    Free(object);
  }
};
template <typename T, auto Free>
using Owned = std::unique_ptr<T, Deleter<Free>>;

[[noreturn]] void fail(const char* what) {
  char detail[256] = "unknown error";
  // Takes the oldest queued error, usually the closest to the cause; with an empty queue the
  // default text stays.
  if (const unsigned long code = ERR_get_error(); code != 0) {
    ERR_error_string_n(code, detail, sizeof detail);
  }
  // Errors left in the thread's queue would otherwise be blamed on a later, unrelated library
  // call.
  ERR_clear_error();
  throw std::runtime_error(std::string("Could not create the TLS identity (") + what +
                           "): " + detail);
}

void require(bool ok, const char* what) {
  if (!ok) fail(what);
}

struct Extension {
  int nid;
  bool critical;
  // A view, not a copy: it must point at storage that outlives the table, as the constant arrays
  // do.
  std::basic_string_view<unsigned char> der;
};

// The extension values in their exact DER, so no library default can change them.
constexpr std::array<unsigned char, 2> kBasicConstraintsNotCa = {0x30, 0x00};
constexpr std::array<unsigned char, 4> kKeyUsageDigitalSignature = {0x03, 0x02, 0x07, 0x80};
constexpr std::array<unsigned char, 12> kExtendedKeyUsageServerAuth = {
    0x30, 0x0A, 0x06, 0x08, 0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 0x01};

const std::array<Extension, 3>& extensions() {
  static const std::array<Extension, 3> kExtensions = {{
      {NID_basic_constraints, true, {kBasicConstraintsNotCa.data(), kBasicConstraintsNotCa.size()}},
      {NID_key_usage, true, {kKeyUsageDigitalSignature.data(), kKeyUsageDigitalSignature.size()}},
      {NID_ext_key_usage,
       false,
       {kExtendedKeyUsageServerAuth.data(), kExtendedKeyUsageServerAuth.size()}},
  }};
  return kExtensions;
}

std::time_t wholeSeconds(WallTime time) {
  // Floor rounds towards the past also before the epoch: 10.9 s gives 10 and -0.5 s gives -1,
  // where a plain cast would give 0.
  return static_cast<std::time_t>(
      std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count());
}

Owned<X509_NAME, X509_NAME_free> makeName() {
  Owned<X509_NAME, X509_NAME_free> name(X509_NAME_new());
  require(name != nullptr, "name");
  // A plain ASN.1 type (not an MBSTRING_ flag) keeps the string a UTF8String whatever the
  // library's default string mask is.
  require(X509_NAME_add_entry_by_NID(
              name.get(), NID_commonName, V_ASN1_UTF8STRING,
              reinterpret_cast<const unsigned char*>(HostCertificate::kCommonName.data()),
              static_cast<int>(HostCertificate::kCommonName.size()), -1, 0) == 1,
          "name");
  return name;
}

void setSerial(X509* certificate, std::string_view serialText) {
  // The characters themselves are the number's bytes, not the digits they spell: the text "12" is
  // 0x31 0x32, which makes the serial 12594.
  Owned<BIGNUM, BN_free> number(BN_bin2bn(reinterpret_cast<const unsigned char*>(serialText.data()),
                                          static_cast<int>(serialText.size()), nullptr));
  require(number != nullptr, "serial");
  Owned<ASN1_INTEGER, ASN1_INTEGER_free> serial(BN_to_ASN1_INTEGER(number.get(), nullptr));
  // The certificate takes a copy, so the local serial is still freed here.
  require(serial != nullptr && X509_set_serialNumber(certificate, serial.get()) == 1, "serial");
}

void addExtensions(X509* certificate) {
  for (const Extension& extension : extensions()) {
    Owned<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free> value(ASN1_OCTET_STRING_new());
    require(value != nullptr && ASN1_OCTET_STRING_set(value.get(), extension.der.data(),
                                                      static_cast<int>(extension.der.size())) == 1,
            "extension");
    // Both this call and X509_add_ext copy what they are given, so value and item stay owned by
    // this loop. Position -1 appends, which keeps the extensions in the table's order.
    Owned<X509_EXTENSION, X509_EXTENSION_free> item(X509_EXTENSION_create_by_NID(
        nullptr, extension.nid, extension.critical ? 1 : 0, value.get()));
    require(item != nullptr && X509_add_ext(certificate, item.get(), -1) == 1, "extension");
  }
}

template <typename T, auto Encode>
std::string encode(T* object, const char* what) {
  unsigned char* bytes = nullptr;
  // With a null output pointer the i2d functions allocate the buffer themselves and hand it over,
  // so it must be freed here.
  const int length = Encode(object, &bytes);
  require(length > 0, what);
  std::string der(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
  // Wiped before it is freed, because the private key passes through this buffer too.
  OPENSSL_clear_free(bytes, static_cast<std::size_t>(length));
  return der;
}

}  // namespace

HostCertificate HostCertificate::create(std::string_view serialText, WallTime notBefore,
                                        WallTime notAfter) {
  Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_EC_gen("P-256"));
  require(key != nullptr, "key");

  Owned<X509, X509_free> certificate(X509_new());
  require(certificate != nullptr, "certificate");
  require(X509_set_version(certificate.get(), X509_VERSION_3) == 1, "version");
  setSerial(certificate.get(), serialText);
  const auto name = makeName();
  // Issuer and subject are the same name because the certificate is signed by its own key.
  require(X509_set_issuer_name(certificate.get(), name.get()) == 1 &&
              X509_set_subject_name(certificate.get(), name.get()) == 1,
          "name");
  // ASN1_TIME_set picks UTCTime for 1950-2049 and GeneralizedTime otherwise, as RFC 5280 asks.
  require(ASN1_TIME_set(X509_getm_notBefore(certificate.get()), wholeSeconds(notBefore)) &&
              ASN1_TIME_set(X509_getm_notAfter(certificate.get()), wholeSeconds(notAfter)),
          "validity");
  require(X509_set_pubkey(certificate.get(), key.get()) == 1, "public key");
  addExtensions(certificate.get());
  // Signing comes after every setter, since the signature covers all those fields and a later
  // change would invalidate it. X509_sign returns the signature's size, hence the test for more
  // than 0 rather than for 1.
  require(X509_sign(certificate.get(), key.get(), EVP_sha256()) > 0, "signature");

  // Converted first so that the encoded key is in PKCS#8 form, which names its algorithm, instead
  // of the bare EC format.
  Owned<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free> keyInfo(EVP_PKEY2PKCS8(key.get()));
  require(keyInfo != nullptr, "private key");

  HostCertificate result;
  result.certificateDer = encode<X509, i2d_X509>(certificate.get(), "certificate");
  result.privateKeyDer =
      encode<PKCS8_PRIV_KEY_INFO, i2d_PKCS8_PRIV_KEY_INFO>(keyInfo.get(), "private key");
  return result;
}

}  // namespace tovrane
