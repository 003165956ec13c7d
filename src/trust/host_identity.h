#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"

struct ssl_ctx_st;

namespace tovrane {

class RandomSource;
class SecureStore;

// The host's long-lived TLS identity: a P-256 key with its self-signed certificate, made on the
// first start and loaded on every later one. Never renewed or replaced while it can be read: an
// expired or unusable certificate stops the start instead.
class HostIdentity {
 public:
  static constexpr std::string_view kLabel = "Tovrane TLS Identity v3";
  // The two items of the identity; only a matching pair counts as the identity.
  static constexpr std::string_view kKeyAccount = "Tovrane TLS Identity v3.key";
  static constexpr std::string_view kCertificateAccount = "Tovrane TLS Identity v3.certificate";
  // 1825 days, counted from creation; the certificate starts 300 s early for clock skew.
  static constexpr std::chrono::seconds kLifetime{157'680'000};
  static constexpr std::chrono::seconds kBackdating{300};

  // Loads the stored identity, or makes and stores one when there is no usable pair: a lone key
  // or certificate, or a pair that does not match, is moved aside (kept, not deleted) first.
  // Throws SecureStore::Failure, CertificateValidity::Failure (a stored certificate that is
  // expired, not yet valid or unreadable; nothing is replaced then) or std::runtime_error when
  // the crypto library cannot make a key. Each item moved aside adds a line to `replaced` that
  // names its file, why it could not be used and where its bytes are kept.
  static HostIdentity loadOrCreate(SecureStore& store, const Clock& clock, RandomSource& random,
                                   std::vector<std::string>* replaced = nullptr);

  // SHA-256 of the certificate's DER, 64 lower-case hexadecimal digits.
  const std::string& fingerprint() const;
  // The certificate's notValidAfter.
  WallTime validUntil() const;
  const std::string& certificateDer() const;

  // Makes this identity the TLS context's certificate and private key; false when refused.
  bool installInto(ssl_ctx_st* context) const;

 private:
  struct Impl;
  explicit HostIdentity(std::shared_ptr<const Impl> impl);
  std::shared_ptr<const Impl> impl_;
};

}  // namespace tovrane
