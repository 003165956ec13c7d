#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "l10n/app_language.h"

namespace tovrane {

// Decides whether a certificate may be used now, and until when.
class CertificateValidity {
 public:
  enum class FailureKind { invalid, expired, notYetValid };

  class Failure : public std::exception {
   public:
    explicit Failure(FailureKind kind) : kind_(kind) {}
    FailureKind kind() const { return kind_; }
    // The English source text.
    const char* what() const noexcept override;
    // The text in the interface language.
    std::string description(AppLanguage language) const;
    bool operator==(const Failure& other) const { return kind_ == other.kind_; }

   private:
    FailureKind kind_;
  };

  // Larger certificates are refused without being parsed.
  static constexpr std::size_t kMaxCertificateBytes = 65536;

  // The certificate's notValidAfter when now lies in [notValidBefore, notValidAfter). The DER
  // must be strict (definite lengths, times in whole seconds with "Z") and consumed to the last
  // byte. Throws Failure.
  static WallTime check(std::string_view der, WallTime now);

  static std::string_view sourceText(FailureKind kind);
};

}  // namespace tovrane
