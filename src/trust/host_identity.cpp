#include "trust/host_identity.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <optional>
#include <utility>

#include "base/random.h"
#include "base/uuid.h"
#include "platform/secret_store.h"
#include "trust/certificate_validity.h"
#include "trust/host_certificate.h"
#include "trust/secure_store.h"

namespace tovrane {

using namespace secret_status;

struct HostIdentity::Impl {
  Impl(EVP_PKEY* key, X509* certificate, std::string certificateDer)
      : key(key), certificate(certificate), certificateDer(std::move(certificateDer)) {}
  ~Impl() {
    EVP_PKEY_free(key);
    X509_free(certificate);
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  EVP_PKEY* key;
  X509* certificate;
  std::string certificateDer;
  std::string fingerprint;
  WallTime validUntil;
};

namespace {

// The key and certificate as parsed; only a pair the library confirms to match is an identity.
struct ParsedPair {
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
  ParsedPair() = default;
  ParsedPair(const ParsedPair&) = delete;
  ParsedPair& operator=(const ParsedPair&) = delete;
  ~ParsedPair() {
    EVP_PKEY_free(key);
    X509_free(certificate);
  }
};

// With `problem`, says why a pair is refused.
std::unique_ptr<ParsedPair> parsePairKeepingErrors(std::string_view keyDer,
                                                   std::string_view certificateDer,
                                                   std::string* problem) {
  const auto refuse = [problem](const char* why) {
    if (problem != nullptr) *problem = why;
    return nullptr;
  };
  auto pair = std::make_unique<ParsedPair>();
  const auto* keyBytes = reinterpret_cast<const unsigned char*>(keyDer.data());
  const unsigned char* cursor = keyBytes;
  // The key this host makes is an EC key: named, it is decoded without trying every other kind
  // first (a quarter of the identity's load). Any other kind is still read.
  pair->key = d2i_PrivateKey(EVP_PKEY_EC, nullptr, &cursor, static_cast<long>(keyDer.size()));
  if (pair->key == nullptr) {
    cursor = keyBytes;
    pair->key = d2i_AutoPrivateKey(nullptr, &cursor, static_cast<long>(keyDer.size()));
  }
  if (pair->key == nullptr || cursor != keyBytes + keyDer.size()) {
    return refuse("not a DER private key");
  }
  // Lenient here on purpose: a certificate that belongs to the key but fails the strict check
  // must stop the start with that check's error, not be replaced.
  cursor = reinterpret_cast<const unsigned char*>(certificateDer.data());
  pair->certificate = d2i_X509(nullptr, &cursor, static_cast<long>(certificateDer.size()));
  if (pair->certificate == nullptr) return refuse("not a DER certificate");
  if (X509_check_private_key(pair->certificate, pair->key) != 1) {
    return refuse("the certificate is not the key's");
  }
  return pair;
}

std::unique_ptr<ParsedPair> parsePair(std::string_view keyDer, std::string_view certificateDer,
                                      std::string* problem = nullptr) {
  auto pair = parsePairKeepingErrors(keyDer, certificateDer, problem);
  // Parse errors of stored bytes are answered here; left queued they would be blamed on the
  // next TLS call of this thread.
  ERR_clear_error();
  return pair;
}

struct StoredIdentity {
  std::unique_ptr<ParsedPair> pair;
  std::string certificateDer;
};

// Keeps an unusable item's bytes beside it and says so in `replaced`.
void moveAsideIfPresent(SecureStore& store, std::string_view account, bool present,
                        const char* what, const std::string& problem,
                        std::vector<std::string>* replaced) {
  if (!present) return;
  const std::string location = store.backend().itemLocation(account);
  std::string keptAt;
  const std::int32_t status = store.backend().moveAside(account, &keptAt);
  if (status != kSuccess && status != kItemNotFound) {
    throw SecureStore::Failure(status, store.describeItem(account));
  }
  if (status == kSuccess && replaced != nullptr) {
    replaced->push_back("Unusable TLS " + std::string(what) + " in " + location + " (" + problem +
                        "); its bytes are kept in " + keptAt +
                        "; a new identity was made, so phones see a new certificate fingerprint.");
  }
}

// The stored identity, or nullopt. With clearUnusable, a lone or unmatched item is moved aside
// so that a new identity can be stored under the same accounts.
std::optional<StoredIdentity> findStored(SecureStore& store, bool clearUnusable,
                                         std::vector<std::string>* replaced = nullptr) {
  const std::optional<std::string> key = store.load(HostIdentity::kKeyAccount);
  const std::optional<std::string> certificate = store.load(HostIdentity::kCertificateAccount);
  std::string problem = key ? "its certificate is missing" : "its key is missing";
  if (key && certificate) {
    if (auto pair = parsePair(*key, *certificate, &problem)) {
      return StoredIdentity{std::move(pair), *certificate};
    }
  }
  if (clearUnusable) {
    moveAsideIfPresent(store, HostIdentity::kKeyAccount, key.has_value(), "key", problem, replaced);
    moveAsideIfPresent(store, HostIdentity::kCertificateAccount, certificate.has_value(),
                       "certificate", problem, replaced);
  }
  return std::nullopt;
}

StoredIdentity createAndStore(SecureStore& store, const Clock& clock, RandomSource& random) {
  const std::optional<Uuid> serial = Uuid::random(random);
  if (!serial) throw SecureStore::Failure(kIo);
  // Each bound from its own reading of the clock.
  const WallTime notBefore = clock.wallNow() - HostIdentity::kBackdating;
  const WallTime notAfter = clock.wallNow() + HostIdentity::kLifetime;
  const HostCertificate made = HostCertificate::create(serial->toString(), notBefore, notAfter);

  // What we made must read back as a matching pair before anything is stored.
  if (!parsePair(made.privateKeyDer, made.certificateDer)) throw SecureStore::Failure(kDecode);

  if (const std::int32_t status =
          store.backend().add(HostIdentity::kKeyAccount, made.privateKeyDer);
      status != kSuccess) {
    throw SecureStore::Failure(status, store.describeItem(HostIdentity::kKeyAccount));
  }
  // An existing certificate does not stop creation; the lookup below decides.
  if (const std::int32_t status =
          store.backend().add(HostIdentity::kCertificateAccount, made.certificateDer);
      status != kSuccess && status != kDuplicateItem) {
    throw SecureStore::Failure(status, store.describeItem(HostIdentity::kCertificateAccount));
  }
  std::optional<StoredIdentity> stored = findStored(store, false);
  if (!stored) throw SecureStore::Failure(kItemNotFound);
  return std::move(*stored);
}

}  // namespace

HostIdentity::HostIdentity(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}

HostIdentity HostIdentity::loadOrCreate(SecureStore& store, const Clock& clock,
                                        RandomSource& random, std::vector<std::string>* replaced) {
  std::optional<StoredIdentity> stored = findStored(store, true, replaced);
  if (!stored) stored = createAndStore(store, clock, random);

  const WallTime validUntil = CertificateValidity::check(stored->certificateDer, clock.wallNow());
  auto impl = std::make_shared<Impl>(std::exchange(stored->pair->key, nullptr),
                                     std::exchange(stored->pair->certificate, nullptr),
                                     std::move(stored->certificateDer));
  impl->fingerprint = SecureStore::sha256Hex(impl->certificateDer);
  impl->validUntil = validUntil;
  return HostIdentity(std::move(impl));
}

const std::string& HostIdentity::fingerprint() const { return impl_->fingerprint; }

WallTime HostIdentity::validUntil() const { return impl_->validUntil; }

const std::string& HostIdentity::certificateDer() const { return impl_->certificateDer; }

bool HostIdentity::installInto(ssl_ctx_st* context) const {
  return context != nullptr && SSL_CTX_use_certificate(context, impl_->certificate) == 1 &&
         SSL_CTX_use_PrivateKey(context, impl_->key) == 1 &&
         SSL_CTX_check_private_key(context) == 1;
}

}  // namespace tovrane
