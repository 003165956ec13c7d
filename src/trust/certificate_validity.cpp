#include "trust/certificate_validity.h"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <optional>

#include "l10n/translations.h"
#include "trust/trust_texts.h"

namespace tovrane {

namespace {

struct X509Free {
  void operator()(X509* certificate) const { X509_free(certificate); }
};

// Whole seconds since 1970 of a DER time: UTCTime "YYMMDDHHMMSSZ" or GeneralizedTime
// "YYYYMMDDHHMMSSZ", nothing looser.
std::optional<std::int64_t> secondsSince1970(const ASN1_TIME* time) {
  if (time == nullptr) return std::nullopt;
  const int type = ASN1_STRING_type(time);
  const std::size_t expectedLength = type == V_ASN1_UTCTIME ? 13 : 15;
  if (type != V_ASN1_UTCTIME && type != V_ASN1_GENERALIZEDTIME) return std::nullopt;
  const std::string_view text(reinterpret_cast<const char*>(ASN1_STRING_get0_data(time)),
                              static_cast<std::size_t>(ASN1_STRING_length(time)));
  if (text.size() != expectedLength || text.back() != 'Z') return std::nullopt;
  for (std::size_t index = 0; index + 1 < text.size(); ++index) {
    if (text[index] < '0' || text[index] > '9') return std::nullopt;
  }
  std::tm fields{};
  if (ASN1_TIME_to_tm(time, &fields) != 1) return std::nullopt;
  return static_cast<std::int64_t>(timegm(&fields));
}

// Certificates may name years (9999) beyond what a WallTime holds; those clamp to its ends.
WallTime wallTimeFromSeconds(std::int64_t count) {
  constexpr std::int64_t kLimit =
      std::chrono::duration_cast<std::chrono::seconds>(WallTime::duration::max()).count();
  if (count >= kLimit) return WallTime::max();
  if (count <= -kLimit) return WallTime::min();
  return WallTime(std::chrono::duration_cast<WallTime::duration>(std::chrono::seconds(count)));
}

}  // namespace

const char* CertificateValidity::Failure::what() const noexcept { return sourceText(kind_).data(); }

std::string CertificateValidity::Failure::description(AppLanguage language) const {
  return localized(sourceText(kind_), language);
}

std::string_view CertificateValidity::sourceText(FailureKind kind) {
  switch (kind) {
    case FailureKind::invalid:
      return trust_texts::kCertificateInvalid;
    case FailureKind::expired:
      return trust_texts::kCertificateExpired;
    case FailureKind::notYetValid:
      return trust_texts::kCertificateNotYetValid;
  }
  return trust_texts::kCertificateInvalid;
}

WallTime CertificateValidity::check(std::string_view der, WallTime now) {
  // Parse errors are answered by the result; left queued they would be blamed on the next TLS
  // call of this thread.
  struct ClearErrors {
    ~ClearErrors() { ERR_clear_error(); }
  } clearErrors;
  const Failure invalid(FailureKind::invalid);
  if (der.size() > kMaxCertificateBytes) throw invalid;

  const auto* begin = reinterpret_cast<const unsigned char*>(der.data());
  const unsigned char* cursor = begin;
  std::unique_ptr<X509, X509Free> certificate(
      d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
  if (!certificate || cursor != begin + der.size()) throw invalid;
  // The parser tolerates some BER; encoding again must give back exactly the bytes we were given.
  unsigned char* encoded = nullptr;
  const int encodedLength = i2d_X509(certificate.get(), &encoded);
  const bool canonical = encodedLength == static_cast<int>(der.size()) &&
                         std::memcmp(encoded, der.data(), der.size()) == 0;
  OPENSSL_free(encoded);
  if (!canonical) throw invalid;

  const std::optional<std::int64_t> notBefore =
      secondsSince1970(X509_get0_notBefore(certificate.get()));
  const std::optional<std::int64_t> notAfter =
      secondsSince1970(X509_get0_notAfter(certificate.get()));
  if (!notBefore || !notAfter || *notAfter <= *notBefore) throw invalid;

  // The bounds are whole seconds, so comparing whole seconds of now decides exactly.
  const std::int64_t nowSeconds =
      std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
  if (nowSeconds < *notBefore) throw Failure(FailureKind::notYetValid);
  if (nowSeconds >= *notAfter) throw Failure(FailureKind::expired);
  return wallTimeFromSeconds(*notAfter);
}

}  // namespace tovrane
